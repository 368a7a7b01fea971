# Reads the job count the build and test scripts share: `-j N`, `-jN` or ELVANE_JOBS, else
# every core. Source it, then:
#   read_job_count run "$@"; shift "$job_args"
# sets `jobs` and `job_args` (how many leading arguments it read); a count that is not a whole
# number above 0 exits 64 with the script's name in the message.
read_job_count() {
  local script=$1
  shift
  jobs=${ELVANE_JOBS:-$(nproc)}
  job_args=0
  if [ "${1:-}" = "-j" ] && [ -n "${2:-}" ]; then
    jobs=$2
    job_args=2
  elif [[ "${1:-}" =~ ^-j[0-9]+$ ]]; then
    jobs=${1#-j}
    job_args=1
  fi
  case "$jobs" in
    '' | *[!0-9]* | 0)
      echo "$script: the job count must be a whole number above 0, not '$jobs'" >&2
      exit 64
      ;;
  esac
}
