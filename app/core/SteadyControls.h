#pragma once

#include <QLabel>
#include <QStringList>

class QAbstractButton;

// Controls that keep their place while the texts around them change: a
// click aimed at a button must land on it whatever a status line or a
// toggled button says by then.

// A button whose text toggles (Play / Pause / Resume) keeps the width of the
// widest of its texts, so the controls after it never shift. Call again
// when the texts change language; the width follows style and font changes
// by itself.
void holdWidthForTexts(QAbstractButton* button, const QStringList& texts);

// A one-line status text with a place of its own: its height is a line's
// whatever it says, it asks for no width (it never widens or wraps a row),
// and a text longer than its place is elided, the whole of it in the tip.
// text() stays the whole text.
class StatusLine : public QLabel
{
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    // The text as drawn (elided where it does not fit).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTip();
};
