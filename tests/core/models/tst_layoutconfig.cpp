/*
 * Checks LayoutConfig, built positionally from font size, line height, horizontal and vertical
 * padding, and viewport width and height. The tests cover its cache key, its match test, the
 * margins and size it derives, and its JSON. The key joins the font size to one decimal, the line
 * height to two and the rest to whole numbers, separated by underscores. The rows probe how that
 * rounding treats halves, carries, signs and extreme magnitudes.
 */
#include "models/layoutconfig.h"

#include "modeltest.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

LayoutConfig readerLayout(double fontSize, double width, double height)
{
    // Fixes the line height at 1.7 and both paddings at 24, so rows vary only the font size and
    // the viewport.
    return LayoutConfig{fontSize, 1.7, 24, 24, width, height};
}

} // namespace

class TestLayoutConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cacheKey_data()
    {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<double>("padding");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("key");
        QTest::newRow("16 in 640 by 480")
            << 16.0 << 1.7 << 24.0 << 640.0 << 480.0 << u"16.0_1.70_24_24_640_480"_s;
        QTest::newRow("18 in 800.4 by 600.6")
            << 18.0 << 1.7 << 24.0 << 800.4 << 600.6 << u"18.0_1.70_24_24_800_601"_s;
        QTest::newRow("20 changes the first part")
            << 20.0 << 1.7 << 24.0 << 800.4 << 600.6 << u"20.0_1.70_24_24_800_601"_s;
        // Halves that are exact in binary go away from zero.
        QTest::newRow("exact halves round up")
            << 18.25 << 0.125 << 2.5 << 800.5 << 0.5 << u"18.3_0.13_3_3_801_1"_s;
        // 1.005 and 2.675 lie just below their halves in binary.
        QTest::newRow("just below a half")
            << 18.05 << 1.005 << 24.0 << 2.675 << 799.4999 << u"18.1_1.00_24_24_3_799"_s;
        // 9.96 rounds to 10.0 and 999.5 to 1000, each gaining a digit.
        QTest::newRow("carry into a new digit")
            << 9.96 << 9.999 << 99.5 << 999.5 << 9.5 << u"10.0_10.00_100_100_1000_10"_s;
        // A sign survives rounding to zero: -0.4 becomes "-0" and -0.004 becomes "-0.00".
        QTest::newRow("negatives") << -1.25 << -0.004 << -0.4 << -1.5 << -800.6
                                   << u"-1.3_-0.00_-0_-0_-2_-801"_s;
        QTest::newRow("zero") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << u"0.0_0.00_0_0_0_0"_s;
        // Magnitudes as large as 1e22 are spelled out in full.
        QTest::newRow("large without exponent")
            << 1e21 << 1.7 << 24.0 << 1e22 << 123456789.0
            << u"1000000000000000000000.0_1.70_24_24_10000000000000000000000_123456789"_s;
        // Values too small to show round to zero; 5e-324 is the smallest positive double.
        QTest::newRow("tiny") << 1e-300 << 5e-324 << 24.0 << 1.0 << 1.0 << u"0.0_0.00_24_24_1_1"_s;
    }
    void cacheKey()
    {
        QFETCH(double, fontSize);
        QFETCH(double, lineHeight);
        QFETCH(double, padding);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, key);
        // The row's single padding value is used for both paddings.
        QCOMPARE((LayoutConfig{fontSize, lineHeight, padding, padding, width, height}.cacheKey()), key);
    }

    void paddingsKeptApart()
    {
        // Horizontal padding comes before vertical in the key.
        QCOMPARE((LayoutConfig{18, 1.7, 12, 30, 800, 600}.cacheKey()), u"18.0_1.70_12_30_800_600"_s);
    }

    void matches_data()
    {
        QTest::addColumn<double>("fontA");
        QTest::addColumn<double>("widthA");
        QTest::addColumn<double>("fontB");
        QTest::addColumn<double>("widthB");
        QTest::addColumn<bool>("same");
        // 800.3 and 799.7 both round to 800, while 800.4 and 800.6 round to 800 and 801. 18.01 and
        // 17.96 both give 18.0, so the expected results agree with comparing the rounded key
        // parts.
        QTest::newRow("800.3 and 799.7") << 18.0 << 800.3 << 18.0 << 799.7 << true;
        QTest::newRow("800.4 and 800.6") << 18.0 << 800.4 << 18.0 << 800.6 << false;
        QTest::newRow("font 18 and 20") << 18.0 << 800.0 << 20.0 << 800.0 << false;
        QTest::newRow("font 18.01 and 17.96") << 18.01 << 800.0 << 17.96 << 800.0 << true;
        QTest::newRow("identical") << 18.0 << 800.0 << 18.0 << 800.0 << true;
    }
    void matches()
    {
        QFETCH(double, fontA);
        QFETCH(double, widthA);
        QFETCH(double, fontB);
        QFETCH(double, widthB);
        QFETCH(bool, same);
        const LayoutConfig a = readerLayout(fontA, widthA, 600);
        const LayoutConfig b = readerLayout(fontB, widthB, 600);
        QCOMPARE(a.matches(b), same);
        // Checked both ways, so matches must be symmetric.
        QCOMPARE(b.matches(a), same);
    }

    void derivedValues()
    {
        const LayoutConfig layout{18, 1.7, 24, 30, 800.5, 600.25};
        // QMarginsF takes left, top, right and bottom, so the first padding is the horizontal one
        // and the second the vertical one.
        QCOMPARE(layout.padding(), QMarginsF(24, 30, 24, 30));
        QCOMPARE(layout.viewportSize(), QSizeF(800.5, 600.25));
    }

    void toJsonWritesRealsInOrder()
    {
        // Whole numbers are written with .0 so they stay reals, and the keys follow the
        // constructor's order.
        QCOMPARE(
            json::dump(readerLayout(18, 800.4, 600).toJson()),
            QByteArray(R"({"fontSize":18.0,"lineHeight":1.7,"paddingHorizontal":24.0,"paddingVertical":24.0,)"
                       R"("viewportWidth":800.4,"viewportHeight":600.0})"));
    }
};

QTEST_GUILESS_MAIN(TestLayoutConfig)
#include "tst_layoutconfig.moc"
