#pragma once

#include "catalogue/gutenbergbook.h"

#include <QList>
#include <QMetaType>
#include <QString>

// What the catalogue search shows: a request under way, the entries of the
// last request that succeeded (or none yet), or the failure of the last one.
class GutenbergSearchState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QList<GutenbergBook> books READ books CONSTANT)
    Q_PROPERTY(QString errorText READ errorText CONSTANT)

public:
    enum class Kind { Loading, Results, Failure };
    Q_ENUM(Kind)

    // Results with an empty list.
    GutenbergSearchState() = default;

    [[nodiscard]] static GutenbergSearchState loading();
    [[nodiscard]] static GutenbergSearchState results(QList<GutenbergBook> books);
    // `unreachable`: the catalogue could not be reached at all.
    [[nodiscard]] static GutenbergSearchState failure(QString message, bool unreachable = false);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isLoading() const { return m_kind == Kind::Loading; }
    // Empty unless kind is Results.
    [[nodiscard]] const QList<GutenbergBook> &books() const { return m_books; }
    // The failure's message, and the text shown for it; empty unless kind
    // is Failure.
    [[nodiscard]] const QString &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QString errorText() const;
    // Whether the failure is that the catalogue could not be reached at all.
    [[nodiscard]] bool isUnreachable() const { return m_unreachable; }

    [[nodiscard]] bool operator==(const GutenbergSearchState &other) const = default;

private:
    Kind m_kind = Kind::Results;
    QList<GutenbergBook> m_books;
    QString m_errorMessage;
    bool m_unreachable = false;
};

Q_DECLARE_METATYPE(GutenbergSearchState)
