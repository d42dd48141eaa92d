#include "models/appsettings.h"

#include "modeltest.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

class TestAppSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectGivesDefaults()
    {
        const AppSettings settings = AppSettings::fromJson(parseText("{}"));
        QVERIFY(!settings.apiKey);
        QVERIFY(!settings.hasApiKey());
        QCOMPARE(settings.darkMode, true);
        QCOMPARE(settings.fontSize, 18.0);
        QCOMPARE(settings.chatDrawerSize, 0.5);
        QCOMPARE(settings, AppSettings());
        QCOMPARE(json::dump(settings.toJson()),
                 QByteArray(R"({"darkMode":true,"fontSize":18.0,"chatDrawerSize":0.5,"justifyText":true})"));
    }

    void nullsGiveDefaults()
    {
        const AppSettings settings = AppSettings::fromJson(
            parseText(R"({"apiKey":null,"darkMode":null,"fontSize":null,"chatDrawerSize":null})"));
        QCOMPARE(settings, AppSettings());
    }

    void chatDrawerSize_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("size");
        QTest::newRow("text 0.75") << QByteArray(R"("0.75")") << 0.75;
        QTest::newRow("text with spaces") << QByteArray(R"("  0.75\n")") << 0.75;
        QTest::newRow("text with no-break space") << QByteArray(R"("\u00a00.6\u3000")") << 0.6;
        QTest::newRow("text with sign and exponent") << QByteArray(R"("+6.5e-1")") << 0.65;
        QTest::newRow("text .5") << QByteArray(R"(".5")") << 0.5;
        QTest::newRow("word") << QByteArray(R"("half")") << 0.5;
        QTest::newRow("number followed by a word") << QByteArray(R"("0.7 wide")") << 0.5;
        QTest::newRow("comma decimal") << QByteArray(R"("0,7")") << 0.5;
        QTest::newRow("empty text") << QByteArray(R"("")") << 0.5;
        QTest::newRow("infinity text") << QByteArray(R"("Infinity")") << 0.5;
        QTest::newRow("overflowing text") << QByteArray(R"("1e999")") << 0.5;
        QTest::newRow("boolean true") << QByteArray("true") << 0.5;
        QTest::newRow("array") << QByteArray("[0.7]") << 0.5;
        QTest::newRow("object") << QByteArray(R"({"v":0.7})") << 0.5;
        QTest::newRow("integer 1, past the largest") << QByteArray("1") << 0.9;
        QTest::newRow("negative") << QByteArray("-3") << 0.1;
        QTest::newRow("zero") << QByteArray("0") << 0.1;
        QTest::newRow("negative text") << QByteArray(R"("-3")") << 0.1;
        QTest::newRow("huge") << QByteArray("1e308") << 0.9;
        QTest::newRow("largest") << QByteArray("0.9") << 0.9;
        QTest::newRow("smallest") << QByteArray("0.1") << 0.1;
        QTest::newRow("real") << QByteArray("0.3") << 0.3;
        QTest::newRow("null") << QByteArray("null") << 0.5;
    }
    void chatDrawerSize()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, size);
        const AppSettings settings = AppSettings::fromJson(parseText(R"({"chatDrawerSize":)" + value + "}"));
        QCOMPARE(settings.chatDrawerSize, size);
    }

    // Justification came later than the file format: settings without it,
    // or with anything but a boolean, justify; a reader's choice is kept.
    void justifyText_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("justify");
        QTest::newRow("absent") << QByteArray(R"({"darkMode":false})") << true;
        QTest::newRow("off") << QByteArray(R"({"justifyText":false})") << false;
        QTest::newRow("on") << QByteArray(R"({"justifyText":true})") << true;
        QTest::newRow("null") << QByteArray(R"({"justifyText":null})") << true;
        QTest::newRow("text") << QByteArray(R"({"justifyText":"false"})") << true;
        QTest::newRow("number") << QByteArray(R"({"justifyText":0})") << true;
    }
    void justifyText()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, justify);
        const AppSettings settings = AppSettings::fromJson(parseText(document));
        QCOMPARE(settings.justifyText, justify);
        QCOMPARE(AppSettings::fromJson(settings.toJson()), settings);
        QCOMPARE(settings.copyWithJustifyText(!justify).justifyText, !justify);
    }

    void integerFontSizeIsWrittenAsReal()
    {
        const AppSettings settings =
            AppSettings::fromJson(parseText(R"({"fontSize":20,"chatDrawerSize":0,"darkMode":false})"));
        QCOMPARE(settings.fontSize, 20.0);
        QCOMPARE(json::dump(settings.toJson()),
                 QByteArray(R"({"darkMode":false,"fontSize":20.0,"chatDrawerSize":0.1,"justifyText":true})"));
    }

    // A font size no reader can choose would paginate for minutes or not
    // at all; it is brought to the nearest size the slider offers an end of.
    void fontSizeIsBounded_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("size");
        QTest::newRow("huge") << QByteArray("1e308") << 24.0;
        QTest::newRow("hundred thousand") << QByteArray("100000") << 24.0;
        QTest::newRow("just past the largest") << QByteArray("24.01") << 24.0;
        QTest::newRow("largest") << QByteArray("24") << 24.0;
        QTest::newRow("inside") << QByteArray("13.5") << 13.5;
        QTest::newRow("smallest") << QByteArray("12") << 12.0;
        QTest::newRow("just under the smallest") << QByteArray("11.99") << 12.0;
        QTest::newRow("zero") << QByteArray("0") << 12.0;
        QTest::newRow("negative") << QByteArray("-18") << 12.0;
        QTest::newRow("most negative") << QByteArray("-1.7976931348623157e308") << 12.0;
    }
    void fontSizeIsBounded()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, size);
        QCOMPARE(AppSettings::fromJson(parseText(R"({"fontSize":)" + value + "}")).fontSize, size);
        QCOMPARE(AppSettings().copyWithFontSize(parseText(value).get<double>()).fontSize, size);
    }

    void copiesBoundTheSizes()
    {
        QCOMPARE(AppSettings().copyWithChatDrawerSize(5.0).chatDrawerSize, 0.9);
        QCOMPARE(AppSettings().copyWithChatDrawerSize(-0.2).chatDrawerSize, 0.1);
        QCOMPARE(
            AppSettings().copyWithChatDrawerSize(std::numeric_limits<double>::quiet_NaN()).chatDrawerSize,
            0.5);
        QCOMPARE(AppSettings().copyWithFontSize(std::numeric_limits<double>::quiet_NaN()).fontSize, 18.0);
        QCOMPARE(AppSettings().copyWithFontSize(-std::numeric_limits<double>::infinity()).fontSize, 12.0);
    }

    void apiKeyIsReadButNeverWritten()
    {
        const AppSettings settings =
            AppSettings::fromJson(parseText(R"({"apiKey":"sk-ant-xyz","fontSize":17.5})"));
        QCOMPARE(settings.apiKey, std::optional<QString>(u"sk-ant-xyz"_s));
        QVERIFY(settings.hasApiKey());
        QCOMPARE(json::dump(settings.toJson()),
                 QByteArray(R"({"darkMode":true,"fontSize":17.5,"chatDrawerSize":0.5,"justifyText":true})"));
    }

    void hasApiKey_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("has");
        QTest::newRow("empty key") << QByteArray(R"({"apiKey":""})") << false;
        QTest::newRow("null key") << QByteArray(R"({"apiKey":null})") << false;
        QTest::newRow("no key") << QByteArray("{}") << false;
        QTest::newRow("a key") << QByteArray(R"({"apiKey":"k"})") << true;
        QTest::newRow("blank key counts as a key") << QByteArray(R"({"apiKey":" "})") << true;
    }
    void hasApiKey()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, has);
        QCOMPARE(AppSettings::fromJson(parseText(text)).hasApiKey(), has);
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("font size as text")
            << QByteArray(R"({"fontSize":"20"})") << u"fontSize: expected a number, found a string"_s;
        QTest::newRow("font size as boolean")
            << QByteArray(R"({"fontSize":true})") << u"fontSize: expected a number, found a boolean"_s;
        QTest::newRow("dark mode as text") << QByteArray(R"({"darkMode":"yes"})")
                                           << u"darkMode: expected a boolean or null, found a string"_s;
        QTest::newRow("dark mode as integer")
            << QByteArray(R"({"darkMode":1})") << u"darkMode: expected a boolean or null, found an integer"_s;
        QTest::newRow("api key as number")
            << QByteArray(R"({"apiKey":12})") << u"apiKey: expected a string or null, found an integer"_s;
        QTest::newRow("not an object")
            << QByteArray("[]") << u"settings: expected an object, found an array"_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Json value = parseText(text);
        QCOMPARE(typeErrorOf([&] { (void)AppSettings::fromJson(value); }), error);
    }

    void roundTrip()
    {
        const AppSettings settings{
            .apiKey = u"k"_s, .darkMode = false, .fontSize = 22.25, .chatDrawerSize = 0.625};
        const AppSettings back = AppSettings::fromJson(parseText(json::dump(settings.toJson())));
        // Everything but the key, which lives elsewhere.
        QCOMPARE(back, settings.copyWithApiKey(std::nullopt));
    }

    void copiesChangeOneField()
    {
        const AppSettings base{.apiKey = u"k"_s, .darkMode = false, .fontSize = 20.0, .chatDrawerSize = 0.7};
        QCOMPARE(base.copyWithFontSize(24.0),
                 (AppSettings{.apiKey = u"k"_s, .darkMode = false, .fontSize = 24.0, .chatDrawerSize = 0.7}));
        QCOMPARE(base.copyWithDarkMode(true),
                 (AppSettings{.apiKey = u"k"_s, .darkMode = true, .fontSize = 20.0, .chatDrawerSize = 0.7}));
        QCOMPARE(base.copyWithApiKey(std::nullopt),
                 (AppSettings{
                     .apiKey = std::nullopt, .darkMode = false, .fontSize = 20.0, .chatDrawerSize = 0.7}));
        QCOMPARE(base.copyWithChatDrawerSize(0.4),
                 (AppSettings{.apiKey = u"k"_s, .darkMode = false, .fontSize = 20.0, .chatDrawerSize = 0.4}));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
