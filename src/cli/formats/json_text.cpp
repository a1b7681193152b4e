/*
 * Serializes JSON with the replace handler, as dump's default throws on bad UTF-8.
 */
#include "cli/formats/json_text.h"

namespace pinlamp::cli {

std::string jsonText(const Json &value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace pinlamp::cli
