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
    };

    explicit BookPageModel(QObject *parent = nullptr);

    // The book's whole content and its pages; the rows are made anew only
    // when either differs from what is shown.
    void setPages(const QString &content, const QList<PageBounds> &pages);

    [[nodiscard]] int count() const { return int(m_pages.size()); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QString m_content;
    QList<PageBounds> m_pages;
};
