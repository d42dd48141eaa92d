#include "tourdriver.h"

#include "objecttree.h"

#include "shell/uisetup.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTour, "ambleleaf.tour")

TourDriver::TourDriver(AppState &state, std::shared_ptr<FilePicker> picker, const QString &coverCache,
                       QSize size)
    : m_engine(std::make_unique<QQmlApplicationEngine>())
{
    setUpEngine(*m_engine, state, UiOptions{std::move(picker), coverCache});
    m_engine->load(appRootUrl());
    if (m_engine->rootObjects().isEmpty())
        return;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return;
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window)) {
        m_window = nullptr;
        return;
    }
    settle();
}

TourDriver::~TourDriver() = default;

QObject *TourDriver::object(const QString &name) const
{
    for (QObject *object : allObjectsUnder(m_window)) {
        if (object->objectName() != name)
            continue;
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item || (item->isVisible() && item->opacity() > 0))
            return object;
    }
    return nullptr;
}

QQuickItem *TourDriver::item(const QString &name) const
{
    for (QObject *object : allObjectsUnder(m_window)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item && item->objectName() == name && item->isVisible() && item->opacity() > 0)
            return item;
    }
    return nullptr;
}

QQuickItem *TourDriver::currentScreen() const
{
    QObject *stack = object(u"screens"_s);
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

QQuickItem *TourDriver::card(const QString &titlePart) const
{
    for (QObject *object : allObjectsUnder(m_window)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item && item->objectName() == u"bookCard"_s && item->isVisible() &&
            item->property("title").toString().contains(titlePart))
            return item;
    }
    return nullptr;
}

bool TourDriver::click(const QString &name)
{
    QQuickItem *target = item(name);
    if (!target)
        qCWarning(lcTour, "nothing called %s to click", qPrintable(name));
    return click(target);
}

bool TourDriver::click(QQuickItem *target)
{
    if (!target)
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool TourDriver::longPress(QQuickItem *target)
{
    if (!target)
        return false;
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::qWait(1000);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

bool TourDriver::longPressDrag(QQuickItem *target, QPointF from, QPointF to)
{
    if (!target)
        return false;
    const QPoint start = target->mapToScene(from).toPoint();
    const QPoint end = target->mapToScene(to).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, start);
    QTest::qWait(1000);
    for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(m_window, start + (end - start) * step / 8);
        QTest::qWait(20);
    }
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, end);
    return true;
}

bool TourDriver::waitFor(const QString &name, int timeout)
{
    // Popups are not items; object() finds them too.
    if (QTest::qWaitFor([&] { return object(name) != nullptr; }, timeout))
        return true;
    qCWarning(lcTour, "%s did not show", qPrintable(name));
    return false;
}

void TourDriver::settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

bool TourDriver::save(const QString &path)
{
    // Move the pointer away, so no card is drawn as hovered.
    QTest::mouseMove(m_window, QPoint(m_window->width() - 1, m_window->height() - 1));
    QTest::qWait(150);
    const QImage image = m_window->grabWindow();
    return !image.isNull() && image.save(path);
}
