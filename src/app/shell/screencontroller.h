#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class UiServices;

// The base of the C++ side of a screen. It finds the engine's services
// when QML creates it, and knows whether its screen is still open: a
// screen closes the moment it leaves the stack, before its exit animation
// ends. Work a screen starts runs to its end either way; what it shows of
// the outcome (notices, errors, closing) is dropped once the screen closes.
class ScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    // Set by the screen; true until it leaves the stack.
    Q_PROPERTY(bool screenOpen READ isScreenOpen WRITE setScreenOpen NOTIFY screenOpenChanged)

public:
    explicit ScreenController(QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool isScreenOpen() const { return m_screenOpen; }
    void setScreenOpen(bool open);

Q_SIGNALS:
    void screenOpenChanged();

protected:
    [[nodiscard]] UiServices &services() const { return *m_services; }
    [[nodiscard]] bool isReady() const { return m_services != nullptr; }
    // Called once the services are known.
    virtual void attach() {}

    // Runs `onOutcome` with the task's result only if the screen is still
    // open when the task ends. The task must not throw.
    template <typename T, typename Callback> void whileOpen(QCoro::Task<T> &&task, Callback onOutcome)
    {
        QCoro::connect(std::move(task), this, [this, onOutcome = std::move(onOutcome)](const T &outcome) {
            if (m_screenOpen)
                onOutcome(outcome);
        });
    }

private:
    UiServices *m_services = nullptr;
    bool m_screenOpen = true;
};
