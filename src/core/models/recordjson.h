#pragma once

#include "util/json.h"
#include "util/localdatetime.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

// Readers shared by the record types: the checked readers of util/json.h
// cover the JSON kinds, these add what the records need on top of them.
namespace recordjson {

// A date-time text at key; fails naming the key when the key is missing,
// not a string, or not a date-time.
[[nodiscard]] LocalDateTime requireDateTime(const Json &object, std::string_view key);

// Integers the records keep as int (page numbers, tiers); a JSON integer
// beyond int's range fails naming the key rather than wrapping round.
[[nodiscard]] int requireInt32(const Json &object, std::string_view key);
[[nodiscard]] std::optional<int> optionalInt32(const Json &object, std::string_view key);

[[nodiscard]] inline Json fromOptional(const std::optional<int> &number)
{
    return number ? Json(*number) : Json(nullptr);
}

[[nodiscard]] inline Json fromDateTime(const LocalDateTime &time)
{
    return Json(json::toStd(time.toIsoString()));
}

// Rethrows a failure met while reading element `index` of the array at
// `key` with the element's place in front, e.g.
// "pageSummaries[3].pageNumber: expected an integer, found a real".
[[noreturn]] void rethrowInElement(const TypeError &error, std::string_view key, qsizetype index);
// Fails for an element that is not an object: "chatMessages[2]: expected an
// object, found a string".
[[noreturn]] void rejectElement(const Json &element, std::string_view key, qsizetype index);

// Reads every element of an array with T::fromJson; a failing element fails
// the whole read with its place named.
template <typename T> [[nodiscard]] QList<T> readList(const Json &array, std::string_view key)
{
    QList<T> list;
    list.reserve(qsizetype(array.size()));
    qsizetype index = 0;
    for (const Json &element : array) {
        if (!element.is_object())
            rejectElement(element, key, index);
        try {
            list.append(T::fromJson(element));
        } catch (const TypeError &error) {
            rethrowInElement(error, key, index);
        }
        ++index;
    }
    return list;
}

template <typename T> [[nodiscard]] Json writeList(const QList<T> &list)
{
    Json array = Json::array();
    for (const T &item : list)
        array.push_back(item.toJson());
    return array;
}

} // namespace recordjson
