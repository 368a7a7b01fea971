// Json: the one JSON type of the program. Objects keep their members in the
// order they were received, so a record read from the server and written back
// (or shown) keeps the server's field order.
#pragma once

#include <nlohmann/json.hpp>

namespace elvane {

using Json = nlohmann::ordered_json;

}  // namespace elvane
