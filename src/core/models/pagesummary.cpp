/*
 * Reads and writes one page summary, which may cover a run of pages up to endPage, at a tier, with
 * the character range it summarises. Reading rejects a range that is half given or runs backwards.
 * Writing omits endPage, a tier of 0 and an absent range.
 */
#include "pagesummary.h"

#include "recordjson.h"

using namespace Qt::StringLiterals;

PageSummary PageSummary::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "pageSummary");
    // A missing or null tier reads as 0, matching toJson leaving out a tier of 0.
    PageSummary summary{
        .pageNumber = recordjson::requireInt32(object, "pageNumber"),
        .endPage = recordjson::optionalInt32(object, "endPage"),
        .tier = recordjson::optionalInt32(object, "tier").value_or(0),
        .summary = json::requireString(object, "summary"),
        .createdAt = recordjson::requireDateTime(object, "createdAt"),
        .startChar = json::optionalInt(object, "startChar"),
        .endChar = json::optionalInt(object, "endChar"),
    };
    // A range decides what the companion is told; half of one, or one
    // running backwards, could place the summary anywhere.
    if (summary.startChar.has_value() != summary.endChar.has_value())
        throw TypeError(u"startChar and endChar: expected both or neither"_s);
    // An endChar equal to startChar passes, so an empty range such as 5..5 is accepted, while 5..3
    // or -1..4 throws.
    if (summary.startChar && (*summary.startChar < 0 || *summary.endChar < *summary.startChar))
        throw TypeError(
            u"startChar..endChar: expected a range from 0 forwards, found %1..%2"_s.arg(*summary.startChar)
                .arg(*summary.endChar));
    return summary;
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
    if (hasRange()) {
        object["startChar"] = *startChar;
        object["endChar"] = *endChar;
    }
    return object;
}
