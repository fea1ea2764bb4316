// The colour swatch, the gradient box and the gradient label as the user
// and the colour-table editor drive them; what a window belongs to.

#include "CColorWidget.h"
#include "CGradientColorBox.h"
#include "GradientLabel.h"
#include "LanguageNotifier.h"
#include "WindowOwner.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

namespace {

using widget_test::LanguageGuard;
using widget_test::ThemeGuard;

QColor pixmapColor(const QLabel& label)
{
    const QImage image = label.pixmap(Qt::ReturnByValue).toImage();
    if (image.isNull())
        return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// ---------------------------------------------------------------------------
// Colour swatch

TEST(ColorSwatch, StartsWhiteAndShowsWhatIsSet)
{
    CColorWidget swatch;
    EXPECT_EQ(swatch.ccor(), QColor(Qt::white));
    EXPECT_EQ(pixmapColor(swatch), QColor(Qt::white));

    QSignalSpy changed(&swatch, &CColorWidget::ccorChanged);
    swatch.setCColr(QColor(Qt::red));
    EXPECT_EQ(swatch.ccor(), QColor(Qt::red));
    EXPECT_EQ(pixmapColor(swatch), QColor(Qt::red));
    ASSERT_EQ(changed.count(), 1) << "a value set by code notifies like a user edit";
    EXPECT_EQ(changed.at(0).at(0).value<QColor>(), QColor(Qt::red));
}

TEST(ColorSwatch, ClickOpensTheDialogWithItsOwnColour)
{
    CColorWidget swatch;
    swatch.resize(50, 24);
    swatch.show();
    swatch.setCColr(QColor(Qt::red));
    QSignalSpy changed(&swatch, &CColorWidget::ccorChanged);

    QTest::mouseClick(&swatch, Qt::LeftButton);
    ASSERT_TRUE(swatch.colorDialog->isVisible());
    EXPECT_EQ(swatch.colorDialog->currentColor(), QColor(Qt::white))
        << "the dialog shows its own colour, not the swatch's";

    swatch.colorDialog->setCurrentColor(QColor(0, 0, 255));
    swatch.colorDialog->accept();
    EXPECT_EQ(swatch.ccor(), QColor(0, 0, 255));
    EXPECT_EQ(pixmapColor(swatch), QColor(0, 0, 255));
    ASSERT_EQ(changed.count(), 1);

    // Any button opens it again, now at the last chosen colour; cancelling
    // changes nothing.
    QTest::mouseClick(&swatch, Qt::RightButton);
    ASSERT_TRUE(swatch.colorDialog->isVisible());
    EXPECT_EQ(swatch.colorDialog->currentColor(), QColor(0, 0, 255));
    swatch.colorDialog->setCurrentColor(QColor(0, 255, 0));
    swatch.colorDialog->reject();
    EXPECT_EQ(swatch.ccor(), QColor(0, 0, 255));
    EXPECT_EQ(changed.count(), 1);
}

TEST(ColorSwatch, ResizeRepaintsWithoutNotifying)
{
    CColorWidget swatch;
    swatch.resize(20, 10);
    swatch.show();
    swatch.setCColr(QColor(10, 20, 30));
    QSignalSpy changed(&swatch, &CColorWidget::ccorChanged);
    swatch.resize(64, 32);
    EXPECT_EQ(swatch.pixmap(Qt::ReturnByValue).size(), QSize(64, 32));
    EXPECT_EQ(pixmapColor(swatch), QColor(10, 20, 30));
    EXPECT_TRUE(changed.isEmpty());
}

// ---------------------------------------------------------------------------
// Gradient box

struct Box
{
    Box()
        : changed(&box, &CGradientColorBox::colorValuesChanged)
        , committed(&box, &CGradientColorBox::colorValuesCommitted)
    {
        sliders = box.findChildren<QSlider*>();
        for (QLabel* l : box.findChildren<QLabel*>()) {
            if (l->frameShape() == QFrame::Box)
                preview = l;
        }
    }
    QList<int> values() const
    {
        QList<int> out;
        for (QSlider* s : sliders)
            out.append(s->value());
        return out;
    }
    QList<QString> valueTexts() const
    {
        // The value labels are the ones that show a number.
        QList<QString> out;
        for (QLabel* l : box.findChildren<QLabel*>()) {
            bool ok = false;
            l->text().toInt(&ok);
            if (ok)
                out.append(l->text());
        }
        return out;
    }

    CGradientColorBox box;
    QSignalSpy changed;
    QSignalSpy committed;
    QList<QSlider*> sliders;
    QLabel* preview = nullptr;
};

TEST(GradientBox, StartsRedAndTakesClampedValuesSilently)
{
    Box b;
    ASSERT_EQ(b.sliders.size(), 5);
    ASSERT_NE(b.preview, nullptr);
    EXPECT_EQ(b.values(), (QList<int>{255, 0, 0, 0, 0}));
    EXPECT_EQ(pixmapColor(*b.preview), QColor(255, 0, 0));
    for (QSlider* s : b.sliders) {
        EXPECT_EQ(s->orientation(), Qt::Vertical);
        EXPECT_EQ(s->maximum(), 255);
    }

    b.box.setColorValues(300, -5, 10, 20, 30);
    EXPECT_EQ(b.values(), (QList<int>{255, 0, 10, 20, 30}));
    EXPECT_EQ(b.valueTexts(), (QList<QString>{"255", "0", "10", "20", "30"}));
    EXPECT_EQ(pixmapColor(*b.preview), QColor(255, 0, 10));
    EXPECT_TRUE(b.changed.isEmpty());
}

TEST(GradientBox, MovingASliderReportsAllFiveButPreviewsOnlyRgb)
{
    Box b;
    b.box.setColorValues(255, 0, 10, 20, 30);
    b.box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.box));
    QSlider* w = b.sliders.at(3);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_Up);
    ASSERT_EQ(b.changed.count(), 2) << "one report per step";
    const QList<QVariant> last = b.changed.last();
    EXPECT_EQ(last, (QList<QVariant>{255, 0, 10, 22, 30}));
    EXPECT_EQ(pixmapColor(*b.preview), QColor(255, 0, 10));

    QSlider* g = b.sliders.at(1);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_PageUp);
    EXPECT_EQ(pixmapColor(*b.preview), QColor(255, g->value(), 10));
    EXPECT_TRUE(b.committed.isEmpty()) << "keys are no handle release";

    // Pressing and releasing the handle commits.
    const QPoint handle = widget_test::sliderHandleCentre(b.sliders.at(0));
    QTest::mousePress(b.sliders.at(0), Qt::LeftButton, Qt::NoModifier, handle);
    QTest::mouseRelease(b.sliders.at(0), Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_EQ(b.committed.count(), 1);
}

TEST(GradientBox, ClosingOnlyHidesAndKeepsTheValues)
{
    Box b;
    b.box.setColorValues(1, 2, 3, 4, 5);
    b.box.show();
    EXPECT_FALSE(b.box.close());
    EXPECT_FALSE(b.box.isVisible());
    b.box.show();
    EXPECT_EQ(b.values(), (QList<int>{1, 2, 3, 4, 5}));

    auto* closeButton = b.box.findChild<QPushButton*>();
    ASSERT_NE(closeButton, nullptr);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_FALSE(b.box.isVisible());
    EXPECT_EQ(b.values(), (QList<int>{1, 2, 3, 4, 5}));
}

TEST(GradientBox, TextsFollowTheLanguage)
{
    const LanguageGuard language;
    Box b;
    auto* closeButton = b.box.findChild<QPushButton*>();
    ASSERT_NE(closeButton, nullptr);
    struct Case
    {
        int language;
        const char* title;
        const char* close;
    };
    const Case cases[] = {{2, "Gradient Box", "Close"}, {1, "渐变盒", "关闭"}, {0, "Gradient Box", "Close"}};
    for (const auto& c : cases) {
        lumensdk::LanguageNotifier::instance()->setLanguage(c.language);
        EXPECT_EQ(b.box.windowTitle(), QString::fromUtf8(c.title)) << c.language;
        EXPECT_EQ(closeButton->text(), QString::fromUtf8(c.close)) << c.language;
    }
}

TEST(GradientBox, RestylesFromTheThemeOnStyleChange)
{
    const ThemeGuard theme;
    Box b;
    EXPECT_EQ(b.box.palette().color(QPalette::Window), QColor("#111827")) << "indigo by default";
    qApp->setProperty("RevudazedeTheme", QStringLiteral("dark"));
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(&b.box, &styleChange);
    EXPECT_EQ(b.box.palette().color(QPalette::Window), QColor("#181818"));
    EXPECT_EQ(b.box.palette().color(QPalette::Base), QColor("#202020"));
    EXPECT_TRUE(b.box.styleSheet().contains(QStringLiteral("QWidget{background-color:#181818; color:#edf5ff;}")));
}

// ---------------------------------------------------------------------------
// Gradient label

QImage renderLabel(QLabel& label)
{
    label.setAutoFillBackground(true);
    label.resize(220, 48);
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct PlainCase
{
    const char* name;
    const char* theme; // null: default theme
    const char* text;
    bool pixmap;
};

TEST(GradientLabel, PaintsAsAPlainLabelWithoutSomethingToFill)
{
    const ThemeGuard theme;
    const PlainCase cases[] = {
        {"theme without accent gradient", "dark", "Revudazede", false},
        {"light theme", "light", "Revudazede", false},
        {"empty text", nullptr, "", false},
        {"showing a picture", nullptr, "", true},
    };
    for (const auto& c : cases) {
        qApp->setProperty("RevudazedeTheme", c.theme ? QVariant(QString::fromLatin1(c.theme)) : QVariant());
        GradientLabel gradient(QString::fromUtf8(c.text));
        QLabel plain(QString::fromUtf8(c.text));
        for (QLabel* l : {static_cast<QLabel*>(&gradient), &plain}) {
            l->setAlignment(Qt::AlignCenter);
            if (c.pixmap) {
                QPixmap p(30, 20);
                p.fill(Qt::darkCyan);
                l->setPixmap(p);
            }
        }
        EXPECT_EQ(renderLabel(gradient), renderLabel(plain)) << c.name;
    }
}

TEST(GradientLabel, FillsCentredTextWithTheAccentGradient)
{
    const ThemeGuard theme;
    GradientLabel label(QStringLiteral("Revudazede"));
    label.setAlignment(Qt::AlignCenter);
    QFont font = label.font();
    font.setPixelSize(22);
    label.setFont(font);
    const QImage image = renderLabel(label);
    const QRgb background = image.pixel(0, 0);

    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Skip the background and the faintest antialiased edges.
            const int distance = qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                                 + qAbs(qBlue(p) - qBlue(background));
            if (distance < 24)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
            // Every text pixel leans to the indigo-violet gradient; plain
            // label text would be grey.
            EXPECT_GT(qBlue(p), qRed(p)) << x << "," << y;
            EXPECT_GT(qBlue(p), qGreen(p)) << x << "," << y;
            if (qBlue(p) - qGreen(p) > 60)
                ++tinted;
        }
    }
    ASSERT_GE(right, 0) << "the text was painted";
    EXPECT_GT(tinted, 20);
    EXPECT_NEAR(left, image.width() - 1 - right, 3) << "centred horizontally";
    EXPECT_NEAR(top, image.height() - 1 - bottom, 6) << "centred vertically";

    QLabel plain(QStringLiteral("Revudazede"));
    plain.setAlignment(Qt::AlignCenter);
    plain.setFont(font);
    EXPECT_NE(image, renderLabel(plain));
}

} // namespace

// ---------------------------------------------------------------------------
// What a window belongs to

// A window records what it belongs to whatever its Qt parent; a window
// without either, shown while the user is in another, belongs to that one;
// a freed owner leaves it belonging to nothing; a ring of owners ends.
TEST(WindowOwner, AWindowBelongsToWhatOpenedItNotOnlyToItsParent)
{
    QObject layer; // stands for a layer's lifetime guard
    const auto isLayer = [&layer](const QObject* o) { return o == &layer; };

    QWidget table(nullptr, Qt::Window);
    EXPECT_FALSE(lumensdk::belongsTo(&table, isLayer));
    lumensdk::setWindowOwner(&table, &layer);
    EXPECT_TRUE(lumensdk::windowOwnerRecorded(&table));
    EXPECT_TRUE(lumensdk::belongsTo(&table, isLayer));

    // A chooser parented to the table, a box opened by it: both the layer's.
    QWidget chooser(&table, Qt::Dialog);
    QWidget box(nullptr, Qt::Window);
    lumensdk::setWindowOwner(&box, &table);
    EXPECT_TRUE(lumensdk::belongsTo(&chooser, isLayer));
    EXPECT_TRUE(lumensdk::belongsTo(&box, isLayer));

    // A bare window shown while the user is in the table is the table's.
    lumensdk::watchWindowsOpened();
    table.show();
    QApplication::setActiveWindow(&table);
    ASSERT_EQ(QApplication::activeWindow(), &table);
    QWidget bare(nullptr, Qt::Window);
    bare.show();
    EXPECT_FALSE(lumensdk::windowOwnerRecorded(&bare));
    EXPECT_EQ(lumensdk::windowOwner(&bare), &table);
    EXPECT_TRUE(lumensdk::belongsTo(&bare, isLayer));
    bare.hide();
    table.hide();

    // A ring ends; a forgotten or freed owner leaves nothing.
    QWidget a(nullptr, Qt::Window), b(nullptr, Qt::Window);
    lumensdk::setWindowOwner(&a, &b);
    lumensdk::setWindowOwner(&b, &a);
    EXPECT_FALSE(lumensdk::belongsTo(&a, isLayer));
    lumensdk::setWindowOwner(&box, nullptr);
    EXPECT_FALSE(lumensdk::belongsTo(&box, isLayer));
    {
        QObject gone;
        lumensdk::setWindowOwner(&box, &gone);
    }
    EXPECT_EQ(lumensdk::windowOwner(&box), nullptr);
    EXPECT_FALSE(lumensdk::windowOwnerRecorded(&box));
}
