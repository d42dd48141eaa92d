#include "pagebounds.h"

Json PageBounds::toJson() const
{
    Json object = Json::object();
    object["startChar"] = startChar;
    object["endChar"] = endChar;
    return object;
}

PageBounds PageBounds::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "pageBounds");
    return PageBounds{
        .startChar = json::requireInt(object, "startChar"),
        .endChar = json::requireInt(object, "endChar"),
    };
}
