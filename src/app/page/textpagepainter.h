#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One page of reading text, drawn through the same layout the page
// calculator measures with, and highlighted line by line.
class TextPagePainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The page's raw text; shown in its display form.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(qreal leftPadding READ leftPadding WRITE setLeftPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal topPadding READ topPadding WRITE setTopPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal rightPadding READ rightPadding WRITE setRightPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal bottomPadding READ bottomPadding WRITE setBottomPadding NOTIFY paddingChanged)
    Q_PROPERTY(bool indentFirstParagraph READ indentFirstParagraph WRITE setIndentFirstParagraph NOTIFY indentFirstParagraphChanged)

public:
    explicit TextPagePainter(QQuickItem *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    [[nodiscard]] qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal factor);
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    [[nodiscard]] QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor &color);
    [[nodiscard]] qreal leftPadding() const { return m_leftPadding; }
    void setLeftPadding(qreal padding);
    [[nodiscard]] qreal topPadding() const { return m_topPadding; }
    void setTopPadding(qreal padding);
    [[nodiscard]] qreal rightPadding() const { return m_rightPadding; }
    void setRightPadding(qreal padding);
    [[nodiscard]] qreal bottomPadding() const { return m_bottomPadding; }
    void setBottomPadding(qreal padding);
    [[nodiscard]] bool indentFirstParagraph() const { return m_indentFirstParagraph; }
    void setIndentFirstParagraph(bool indent);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    // A long press that highlighted something has ended.
    void textSelected(const QString &text);
    void textChanged();
    void fontSizeChanged();
    void lineHeightChanged();
    void textColorChanged();
    void selectionColorChanged();
    void paddingChanged();
    void indentFirstParagraphChanged();

private:
    QString m_text;
    qreal m_fontSize = 18;
    qreal m_lineHeight = 1.7;
    QColor m_textColor;
    QColor m_selectionColor;
    qreal m_leftPadding = 24;
    qreal m_topPadding = 24;
    qreal m_rightPadding = 24;
    qreal m_bottomPadding = 24;
    bool m_indentFirstParagraph = true;
};
