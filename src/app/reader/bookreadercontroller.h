#pragma once

#include "shell/screencontroller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;

// The reader screen's view of the open book.
class BookReaderController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasBook READ hasBook NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)
    Q_PROPERTY(QString author READ author NOTIFY bookChanged)

public:
    explicit BookReaderController(QObject *parent = nullptr);

    [[nodiscard]] bool hasBook() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString author() const;

Q_SIGNALS:
    void bookChanged();

protected:
    void attach() override;

private:
    AppState *m_state = nullptr;
};
