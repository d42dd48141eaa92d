#pragma once

#include "models/pagebounds.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The pages of the open book as rows of the reader's page view. A page's
// text and whether it begins a paragraph are worked out only when the view
// asks for that row, so a long book costs nothing until its pages are seen.
class BookPageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        PageTextRole = Qt::UserRole + 1,
        IndentFirstParagraphRole,
        // False for the page after the last one measured, shown while the
        // book is still being measured: a reader can turn onto it and
        // wait there for it.
        MeasuredRole,
    };

    explicit BookPageModel(QObject *parent = nullptr);

    // The book's whole content and its pages, with a row for the page to
    // come while `counting`. Pages added after those shown become new rows
    // (the row of the page to come becomes the first of them), so a view
    // keeps its place and its pages; the rows are made anew only when the
    // book or the pages shown change.
    void setPages(const QString &content, const QList<PageBounds> &pages, bool counting = false);

    // Rows: the pages, and the page to come while counting.
    [[nodiscard]] int count() const { return int(m_pages.size()) + (m_counting ? 1 : 0); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QString m_content;
    QList<PageBounds> m_pages;
    bool m_counting = false;
};
