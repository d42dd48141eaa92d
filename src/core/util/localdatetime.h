#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <compare>
#include <optional>

// A local wall-clock time with microsecond precision. QDateTime stops at
// milliseconds, and a stored timestamp with microseconds must be written
// back digit for digit, so the sub-millisecond part is kept beside it.
// The value is kept as wall-clock fields: reading and writing a text without
// a zone never passes through a time-zone conversion that could shift it.
class LocalDateTime
{
public:
    LocalDateTime() = default;
    LocalDateTime(QDate date, QTime time, int microsecond = 0)
        : m_date(date), m_time(time), m_microsecond(microsecond)
    {}

    [[nodiscard]] static LocalDateTime now();

    // ISO-8601, as "2025-03-14T09:26:53.589" or "2025-03-14 09:26:53.589417Z".
    // A zone designator converts the time to local time; fractions past the
    // microsecond are dropped. nullopt when the text is not a valid date-time.
    [[nodiscard]] static std::optional<LocalDateTime> parse(const QString &text);

    // Year-month-day, "T", hours:minutes:seconds, ".", milliseconds, and the
    // three microsecond digits only when they are not zero.
    [[nodiscard]] QString toIsoString() const;

    [[nodiscard]] QDate date() const { return m_date; }
    [[nodiscard]] QTime time() const { return m_time; }
    [[nodiscard]] int microsecond() const { return m_microsecond; }
    [[nodiscard]] bool isValid() const { return m_date.isValid() && m_time.isValid(); }

    friend bool operator==(const LocalDateTime &a, const LocalDateTime &b) = default;
    friend std::strong_ordering operator<=>(const LocalDateTime &a, const LocalDateTime &b)
    {
        if (const auto c = a.m_date.toJulianDay() <=> b.m_date.toJulianDay(); c != 0)
            return c;
        if (const auto c = a.m_time.msecsSinceStartOfDay() <=> b.m_time.msecsSinceStartOfDay(); c != 0)
            return c;
        return a.m_microsecond <=> b.m_microsecond;
    }

private:
    QDate m_date;
    QTime m_time;
    int m_microsecond = 0; // 0..999, below the millisecond
};
