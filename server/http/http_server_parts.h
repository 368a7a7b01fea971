// What every connection of the HTTP layer shares, owned by HttpApi: the
// options, the event loop the connections live on, the workers that run the
// service's work (and those for the endpoints that wait on other servers), the
// API's dispatch and the open live streams.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <string>

#include "server/http/api_dispatch.h"
#include "server/http/http_options.h"
#include "server/http/network_workers.h"

namespace elvane::server {

class LiveStreams;

struct HttpServerParts {
  const HttpOptions& options;
  boost::asio::io_context& loop;
  boost::asio::thread_pool& workers;
  NetworkWorkers& networkWorkers;
  ApiDispatch& dispatch;
  LiveStreams& streams;
  // Listening on loopback: requests must name this machine (host_check.h).
  bool loopbackOnly = false;
  std::string machineName;
};

}  // namespace elvane::server
