#include "library/bookgridlayout.h"
#include "library/floatingheader.h"

#include <QTest>

class TestLibraryLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grid_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("cardWidth");
        // The width inside the margins over 216, rounded up; the columns
        // share what is left after the gaps.
        QTest::newRow("tiny") << 100.0 << 1 << 68.0;
        QTest::newRow("one column up to 216") << 248.0 << 1 << 216.0;
        QTest::newRow("just past one") << 249.0 << 2 << 100.5;
        QTest::newRow("exactly two") << 464.0 << 2 << 208.0;
        QTest::newRow("800") << 800.0 << 4 << 180.0;
        QTest::newRow("1280") << 1280.0 << 6 << (1248.0 - 80.0) / 6;
        QTest::newRow("nothing") << 0.0 << 1 << 0.0;
    }
    void grid()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(qreal, cardWidth);
        BookGridLayout layout;
        layout.setWidth(width);
        QCOMPARE(layout.columns(), columns);
        QCOMPARE(layout.cardWidth(), cardWidth);
        QCOMPARE(layout.cardHeight(), cardWidth / 0.58);
        // The last column ends 16 from the right edge.
        if (width > 32)
            QCOMPARE(layout.cardX(columns - 1) + cardWidth, width - 16);
        QCOMPARE(layout.cardX(0), 16.0);
    }

    void header_data()
    {
        QTest::addColumn<QList<qreal>>("positions");
        QTest::addColumn<QList<qreal>>("heights");
        QTest::newRow("collapses with the page")
            << QList<qreal>{0, 30, 64, 200} << QList<qreal>{120, 90, 56, 56};
        QTest::newRow("grows back on scrolling up anywhere")
            << QList<qreal>{500, 480, 400, 1000} << QList<qreal>{56, 76, 120, 56};
        QTest::newRow("back at the top the whole area shows")
            << QList<qreal>{100, 90, 0} << QList<qreal>{56, 66, 120};
        QTest::newRow("overscroll at the top") << QList<qreal>{-30, 0} << QList<qreal>{120, 120};
    }
    void header()
    {
        QFETCH(QList<qreal>, positions);
        QFETCH(QList<qreal>, heights);
        FloatingHeader header;
        for (qsizetype i = 0; i < positions.size(); ++i) {
            header.setScrollPosition(positions[i]);
            QCOMPARE(header.height(), heights[i]);
        }
        QCOMPARE(header.collapse(), (120 - heights.last()) / 64);
    }
};

QTEST_GUILESS_MAIN(TestLibraryLayout)
#include "tst_librarylayout.moc"
