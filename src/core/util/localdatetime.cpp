/*
 * Turns ISO-8601 texts into LocalDateTime values and back. parse first tries the canonical form
 * with a hand-written digit reader, and otherwise falls back to a regular expression. That pattern
 * accepts the basic and extended forms, "24:00", and zone designators, and converts zoned values
 * to local time. toIsoString writes the canonical form the fast path reads, with the
 * sub-millisecond digits kept in the microsecond field beside QTime.
 */
#include "localdatetime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

LocalDateTime LocalDateTime::now()
{
    const QDateTime current = QDateTime::currentDateTime();
    return {current.date(), current.time()};
}

namespace {

// The form this program writes, "2025-03-14T09:26:53.589" with three more
// digits of microseconds at most, read without a regular expression: a
// reading log holds one timestamp per message.
std::optional<LocalDateTime> parseCanonical(const QString &text)
{
    const qsizetype n = text.size();
    // Only 23 characters (milliseconds) or 26 (microseconds) can be canonical; any other length
    // goes on to the regular expression in parse.
    if (n != 23 && n != 26)
        return std::nullopt;
    // Reads `count` decimal digits from `from` into `value`; any non-digit gives false, so the
    // caller falls back.
    auto digits = [&](qsizetype from, qsizetype count, int &value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    // micro alone starts at 0, so a 23-character text yields no microseconds; the other fields are
    // set by digits before use.
    int year, month, day, hour, minute, second, milli, micro = 0;
    // The length check above keeps every index in range; indices 23 to 25 are read only when n is
    // 26.
    if (!digits(0, 4, year) || text.at(4) != u'-' || !digits(5, 2, month) || text.at(7) != u'-' ||
        !digits(8, 2, day) || text.at(10) != u'T' || !digits(11, 2, hour) || text.at(13) != u':' ||
        !digits(14, 2, minute) || text.at(16) != u':' || !digits(17, 2, second) || text.at(19) != u'.' ||
        !digits(20, 3, milli) || (n == 26 && !digits(23, 3, micro)))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milli);
    // Field ranges are left to QDate and QTime. A nullopt here only sends the text on to parse's
    // general pattern, which also takes forms this reader refuses, such as hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return LocalDateTime(date, time, micro);
}

} // namespace

std::optional<LocalDateTime> LocalDateTime::parse(const QString &text)
{
    if (auto canonical = parseCanonical(text))
        return canonical;
    // Date, then optionally a time with optional minutes, seconds and
    // fraction, then optionally "Z" or an offset; separators may be left out
    // as ISO-8601's basic form allows.
    static const QRegularExpression pattern(
        uR"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"_s);
    // The pattern is static, so it is compiled once for all calls.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Only the first six fraction digits count, padded on the right: ".5" becomes "500000", and
    // ".1234567" becomes "123456". Extra digits are dropped, not rounded.
    QString fraction = m.captured(7).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();

    QDate date(year, month, day);
    // Second 60 is refused as well, so leap seconds cannot be read.
    if (!date.isValid() || minute > 59 || second > 59)
        return std::nullopt;
    QTime time;
    if (hour == 24) {
        // 24:00 is the end of the day, the next day's midnight.
        if (minute != 0 || second != 0 || micros != 0)
            return std::nullopt;
        date = date.addDays(1);
        time = QTime(0, 0);
    } else {
        // 589417 microseconds splits into 589 ms here and 417 kept below the millisecond.
        time = QTime(hour, minute, second, micros / 1000);
        if (!time.isValid())
            return std::nullopt;
    }

    // Group 8 is the whole zone designator; without one the fields stay wall-clock, with no
    // conversion.
    if (m.captured(8).isEmpty())
        return LocalDateTime(date, time, micros % 1000);

    // A "Z" leaves group 9 empty and the offset 0, that is UTC.
    int offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (offsetMinutes > 59)
            return std::nullopt;
        // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (m.captured(9) == u"-"_s)
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime zoned(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!zoned.isValid())
        return std::nullopt;
    // The system zone decides the local time; offsets are whole minutes, so the microsecond
    // remainder carries over unchanged.
    const QDateTime local = zoned.toLocalTime();
    return LocalDateTime(local.date(), local.time(), micros % 1000);
}

QString LocalDateTime::toIsoString() const
{
    QString text = u"%1-%2-%3T%4:%5:%6.%7"_s.arg(m_date.year(), 4, 10, QLatin1Char('0'))
                       .arg(m_date.month(), 2, 10, QLatin1Char('0'))
                       .arg(m_date.day(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.second(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.msec(), 3, 10, QLatin1Char('0'));
    // A value read as ".589000" is written back as ".589", since its microsecond part is 0.
    if (m_microsecond != 0)
        text += u"%1"_s.arg(m_microsecond, 3, 10, QLatin1Char('0'));
    return text;
}
