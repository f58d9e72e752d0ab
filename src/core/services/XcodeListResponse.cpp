#include "core/services/XcodeListResponse.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

using Json = nlohmann::json;

struct ShapeError {};

std::optional<XcodeListResponse::Container> container(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_object()) throw ShapeError{};
    XcodeListResponse::Container result;
    const auto schemes = found->find("schemes");
    if (schemes == found->end() || schemes->is_null()) return result;
    if (!schemes->is_array()) throw ShapeError{};
    result.schemes.emplace();
    for (const Json& name : *schemes) {
        if (!name.is_string()) throw ShapeError{};
        result.schemes->push_back(name.get<std::string>());
    }
    return result;
}

} // namespace

std::optional<XcodeListResponse> XcodeListResponse::decode(std::string_view json)
{
    // No exceptions from the parser: invalid text (including invalid UTF-8)
    // gives a discarded value.
    const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    try {
        XcodeListResponse response;
        response.project = container(document, "project");
        response.workspace = container(document, "workspace");
        return response;
    } catch (const ShapeError&) {
        return std::nullopt;
    }
}

} // namespace korvane
