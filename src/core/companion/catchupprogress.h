#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <utility>

// How far a catch-up has got: summary requests finished so far, out of the
// estimate made when it started. The estimate counts every aligned span up
// to the last finished page, so a catch-up may end below 100 %.
class CatchUpProgress
{
    Q_GADGET
    Q_PROPERTY(int completed READ completed CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(int percentage READ percentage CONSTANT)
    Q_PROPERTY(QString statusText READ statusText CONSTANT)
    Q_PROPERTY(QString trouble READ trouble CONSTANT)

public:
    CatchUpProgress() = default;
    CatchUpProgress(int completed, int total, QString trouble = {})
        : m_completed(completed), m_total(total), m_trouble(std::move(trouble))
    {}

    [[nodiscard]] int completed() const { return m_completed; }
    [[nodiscard]] int total() const { return m_total; }
    // completed / total as a whole percentage, halves rounded up; 0 while
    // there is no total.
    [[nodiscard]] int percentage() const;
    // Why the last request failed while it waits to be tried again; empty
    // once a summary has come since, or when none failed.
    [[nodiscard]] const QString &trouble() const { return m_trouble; }
    // "Catching up... 42%", and while a request waits to be tried again
    // "Catching up... 42% (<trouble>; trying again)": the reader hears of a
    // failure at once, not only when the tries run out.
    [[nodiscard]] QString statusText() const;

    friend bool operator==(const CatchUpProgress &, const CatchUpProgress &) = default;

private:
    int m_completed = 0;
    int m_total = 0;
    QString m_trouble;
};

Q_DECLARE_METATYPE(CatchUpProgress)
