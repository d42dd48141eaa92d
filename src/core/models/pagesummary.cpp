#include "pagesummary.h"

#include "recordjson.h"

PageSummary PageSummary::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "pageSummary");
    return PageSummary{
        .pageNumber = recordjson::requireInt32(object, "pageNumber"),
        .endPage = recordjson::optionalInt32(object, "endPage"),
        .tier = recordjson::optionalInt32(object, "tier").value_or(0),
        .summary = json::requireString(object, "summary"),
        .createdAt = recordjson::requireDateTime(object, "createdAt"),
    };
}

Json PageSummary::toJson() const
{
    Json object = Json::object();
    object["pageNumber"] = pageNumber;
    if (endPage)
        object["endPage"] = *endPage;
    if (tier != 0)
        object["tier"] = tier;
    object["summary"] = json::toStd(summary);
    object["createdAt"] = recordjson::fromDateTime(createdAt);
    return object;
}
