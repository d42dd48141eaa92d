#pragma once

#include "shell/screencontroller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;
class BookListModel;

// What the library screen shows and does: the books as a list model,
// whether the API-key banner is due, opening a book and deleting one.
class LibraryController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BookListModel *books READ books CONSTANT)
    Q_PROPERTY(bool hasApiKey READ hasApiKey NOTIFY hasApiKeyChanged)

public:
    explicit LibraryController(QObject *parent = nullptr);

    [[nodiscard]] BookListModel *books() const { return m_books; }
    [[nodiscard]] bool hasApiKey() const;

    // Makes the book the open one, then asks for the reader.
    // Books are named by id, since rows move while a dialog is open.
    Q_INVOKABLE void openBook(const QString &bookId);
    // The question of the delete dialog for a book of this title.
    Q_INVOKABLE [[nodiscard]] QString deleteQuestion(const QString &title) const
    {
        return deleteQuestionFor(title);
    }
    [[nodiscard]] static QString deleteQuestionFor(const QString &title);
    // Starts deleting the book after the reader said yes. The card goes when
    // the library list is published; a failure leaves it.
    Q_INVOKABLE void deleteBook(const QString &bookId);

Q_SIGNALS:
    void hasApiKeyChanged();
    void readerRequested();

protected:
    void attach() override;

private:
    // The book the reader was in when the app was last left, opened again.
    void reopenBook(const QString &bookId);

    AppState *m_state = nullptr;
    BookListModel *m_books = nullptr;
    bool m_hasApiKey = false;
};
