#pragma once

#include "bookcontents.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The open book's headings as rows of the go-to dialog, each with the page
// that holds it.
class ContentsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        // The index of the page holding the heading.
        PageIndexRole,
        // The same page as the reader counts it, from 1.
        PageNumberRole,
    };

    explicit ContentsModel(QObject *parent = nullptr);

    // The book's own contents when it has them (an EPUB's navigation,
    // nested entries indented), else the headings `styles` mark in
    // `content` (or, when they mark none, the ones found in the text),
    // placed on `pages`. The content is searched again only when it is
    // another text.
    void setBook(const QString &content, const QList<PageBounds> &pages, const QList<StyleRange> &styles = {},
                 const QList<ContentsItem> &contents = {});

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    // The row of the last heading on or before the page at `position`
    // (rounded), the first row when none is, -1 when there are none.
    Q_INVOKABLE [[nodiscard]] int indexOfPage(qreal position) const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        QString title;
        int pageIndex = -1;
        friend bool operator==(const Row &, const Row &) = default;
    };

    QString m_content;
    QList<ContentsEntry> m_headings;
    QList<Row> m_rows;
};
