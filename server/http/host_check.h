// Which Host a request to a server on loopback may name.
//
// A server that listens on loopback serves this machine only. A web page the
// user opens elsewhere can still reach it by having its own host name resolve
// to 127.0.0.1 (DNS rebinding); its requests then name that host. So on
// loopback a request is served only when its Host header names loopback
// (127.x.x.x, localhost, [::1]) or this machine's own name, with or without a
// port; a request without a Host header is served (browsers always send one).
//
//   hostNamesThisMachine("localhost:8787", "workstation")     // true
//   hostNamesThisMachine("[::1]:8787", "workstation")          // true
//   hostNamesThisMachine("evil.example:8787", "workstation")   // false
#pragma once

#include <string>
#include <string_view>

namespace elvane::server {

bool hostNamesThisMachine(std::string_view hostHeader, std::string_view machineName);

// This machine's host name (gethostname), "" when it has none.
std::string machineHostName();

}  // namespace elvane::server
