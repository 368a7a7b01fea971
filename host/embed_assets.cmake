# Writes a C++ source holding the Brotli-compressed page assets as byte arrays.
#   cmake "-DASSETS=path|type|file;..." -DOUTPUT=embedded_assets.cpp -P embed_assets.cmake
# Each entry's compressed bytes are read from "<file>.br".
set(body "")
set(table "")
set(index 0)
foreach(entry ${ASSETS})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 path)
  list(GET fields 1 type)
  list(GET fields 2 file)
  # Text assets are UTF-8.
  if(type MATCHES "^text/")
    string(APPEND type "; charset=utf-8")
  endif()
  file(READ ${file}.br hex HEX)
  file(SIZE ${file} plain_size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char kAsset${index}[] = {\n    ${bytes}};\n\n")
  string(APPEND table "    {\"${path}\", \"${type}\", kAsset${index}, sizeof(kAsset${index}), ${plain_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp
"// Generated at build time from the page assets. Do not edit.
#include \"host/embedded_assets.h\"

namespace elvane::host {
namespace {

${body}}  // namespace

const EmbeddedAsset kEmbeddedAssets[] = {
${table}};
const std::size_t kEmbeddedAssetCount = ${index};

}  // namespace elvane::host
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
