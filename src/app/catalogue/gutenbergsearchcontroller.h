#pragma once

#include "shell/screencontroller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

class GutenbergResultModel;
#include <QQuickWindow>

// The catalogue screen's state and actions: which of its four views shows,
// the entries of the last answer, the search, and the one download at a
// time into the library.
class GutenbergSearchController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY viewChanged)
    // The failure's text, empty unless the view is Failure.
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    // The failure is that the catalogue cannot be reached: the view says so
    // and offers adding a book from a file instead.
    Q_PROPERTY(bool unreachable READ isUnreachable NOTIFY viewChanged)
    Q_PROPERTY(GutenbergResultModel *results READ results CONSTANT)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY downloadingChanged)
    // The catalogue id of the entry being downloaded, empty when none.
    Q_PROPERTY(QString downloadingId READ downloadingId NOTIFY downloadingChanged)

public:
    enum View { Loading, Failure, Empty, Results };
    Q_ENUM(View)

    explicit GutenbergSearchController(QObject *parent = nullptr);

    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] const QString &errorText() const { return m_errorText; }
    [[nodiscard]] bool isUnreachable() const { return m_unreachable; }
    [[nodiscard]] GutenbergResultModel *results() const { return m_results; }
    [[nodiscard]] bool isDownloading() const { return m_downloading; }
    [[nodiscard]] const QString &downloadingId() const { return m_downloadingId; }

    // Asks for the popular list once the window has shown a frame with the
    // screen in it, so that frame shows the list as it was left.
    Q_INVOKABLE void loadAfterFirstFrame(QQuickWindow *window);
    // Searches for the trimmed text, or lists the popular books when nothing is left.
    Q_INVOKABLE void search(const QString &text);
    // Downloads the book of a row and adds it. Ignored while a download runs.
    // The download and the adding go on after the screen closes; their
    // outcome is shown only while it is open.
    Q_INVOKABLE void downloadBook(int row);

    [[nodiscard]] static QString addedNotice(const QString &title);
    [[nodiscard]] static QString failedNotice(const QString &errorText);

    // What came of one download.
    struct Outcome
    {
        bool added = false;
        QString text; // the catalogue title when added, the error text otherwise
    };

Q_SIGNALS:
    void viewChanged();
    void downloadingChanged();
    // The book was added; the screen closes.
    void closeRequested();

protected:
    void attach() override;

private:
    void follow();
    void loadPopular();
    void settle(const Outcome &outcome);
    void setDownloading(bool downloading, const QString &entryId);

    GutenbergResultModel *m_results;
    View m_view = Empty;
    QString m_errorText;
    bool m_unreachable = false;
    bool m_downloading = false;
    QString m_downloadingId;
    bool m_firstLoadAsked = false;
    bool m_firstLoadDone = false;
};
