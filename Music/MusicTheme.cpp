// The music window's theme: style sheets from the theme's colours.

#include "Music.h"

#include "MusicGrid.h"
#include "MusicTrackTabs.h"
#include "ThemeManager.h"
#include "VqzCustomPlot.h"
#include "ui_Music.h"

#include <QScrollBar>
#include <QTabBar>

QString Music::TrackTabStyleSheet()
{
    return QStringLiteral(
               "QTabWidget{background-color:%7;border:0px;}QTabWidget::pane{background:%7;border:0px;}"
               "QTabWidget::tab-bar{alignment:left;}QTabBar{background-color:%7;border:0px;}QTabBar::tab{background-color:%1;"
               "color:%2;border:1px solid %3;border-radius:4px;min-width:36px;min-height:34px;padding:2px;font:10pt;"
               "font-weight:bold;}QTabBar::tab:hover{background-color:%4;}QTabBar::tab:selected{background-color:%5;"
               "color:%6;border-color:%5;font:12pt;font-weight:bold;}")
        .arg(ThemeManager::elevatedPanelColor(), ThemeManager::mutedTextColor(), ThemeManager::borderColor(),
             ThemeManager::hoverColor(), ThemeManager::accentColor(), ThemeManager::accentForegroundColor(),
             ThemeManager::panelBackgroundColor());
}

QString Music::ScrollBarStyleSheet()
{
    return QStringLiteral(
               "QScrollBar:horizontal{background:%1;height:12px;margin:0px;}QScrollBar::handle:horizontal{background:%2;"
               "border-radius:6px;min-width:80px;}QScrollBar::handle:horizontal:hover{background:%3;}"
               "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{background:transparent;width:0px;}"
               "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:%1;}")
        .arg(ThemeManager::hoverColor(), ThemeManager::mutedTextColor(), ThemeManager::accentColor());
}

QString Music::SliderStyleSheet()
{
    return QStringLiteral(
               "QSlider{background-color:transparent;border:none;}QSlider::groove:horizontal{height:5px;background:%1;"
               "border-radius:2px;}QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
               "QSlider::handle:horizontal{background:%3;border:1px solid %4;width:12px;margin:-5px 0;border-radius:6px;}")
        .arg(ThemeManager::hoverColor(), ThemeManager::accentColor(), ThemeManager::textColor(),
             ThemeManager::borderColor());
}

QString Music::WindowStyleSheetTemplate()
{
    // Each rule: selectors after the window's prefix, then declarations.
    struct Rule
    {
        QStringList selectors;
        const char* declarations;
    };
    const QString prefix = QStringLiteral("QMainWindow#Music");
    const QList<Rule> rules = {
        {{QString(), QStringLiteral("QWidget#centralwidget")}, "background-color:%1;color:%2;"},
        {{QStringLiteral("QWidget#childTitleBar"), QStringLiteral("QWidget#childTitleDragSpace"),
          QStringLiteral("QLabel#childTitleIconLabel")},
         "background-color:%3;border:none;border-radius:0px;"},
        {{QStringLiteral("QWidget#childTitleBarBottomLine")}, "background-color:%5;border:none;"},
        {{QStringLiteral("QLabel#childTitleTextLabel")}, "background-color:transparent;color:%2;"},
        {{QStringLiteral("QWidget")}, "color:%2;"},
        {{QStringLiteral("QWidget#widget_2"), QStringLiteral("QWidget#widget_10"), QStringLiteral("QWidget#widget_8"),
          QStringLiteral("QWidget#widget_12"), QStringLiteral("QWidget#widget_46"), QStringLiteral("QWidget#widget_9"),
          QStringLiteral("QWidget#widget_11"), QStringLiteral("QWidget#widget_13"), QStringLiteral("QWidget#widget_14"),
          QStringLiteral("QWidget#widget_15"), QStringLiteral("QWidget#widget_16"), QStringLiteral("QWidget#widget_17"),
          QStringLiteral("QWidget#widget_18"), QStringLiteral("QWidget#widget_19"), QStringLiteral("QWidget#widget_20"),
          QStringLiteral("QWidget#widget_21"), QStringLiteral("QWidget#widget_22"), QStringLiteral("QWidget#widget_23"),
          QStringLiteral("QWidget#widget_24"), QStringLiteral("QWidget#widget_25"), QStringLiteral("QWidget#widget_Effects")},
         "background-color:%3;"},
        {{QStringLiteral("QLabel")}, "color:%2;background-color:transparent;"},
        {{QStringLiteral("QPushButton")}, "background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:3px 10px;"},
        {{QStringLiteral("QPushButton:hover")}, "background-color:%6;border-color:%7;"},
        {{QStringLiteral("QPushButton:pressed"), QStringLiteral("QPushButton:checked")},
         "background-color:%7;border-color:%7;color:@ACCENT_FG@;"},
        {{QStringLiteral("QPushButton:disabled")}, "background-color:%6;color:%8;border-color:%5;"},
        {{QStringLiteral("QLineEdit")},
         "background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:2px 6px;selection-background-color:%7;"
         "selection-color:@ACCENT_FG@;"},
        {{QStringLiteral("QComboBox")},
         "background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:2px 22px 2px 6px;"
         "selection-background-color:%7;selection-color:@ACCENT_FG@;"},
        {{QStringLiteral("QComboBox::drop-down")}, "subcontrol-origin:padding;subcontrol-position:top right;width:20px;border:none;"},
        {{QStringLiteral("QComboBox::down-arrow")}, "image:url(@SPIN_DOWN@);width:9px;height:6px;"},
        {{QStringLiteral("QSpinBox")},
         "background-color:%4;color:%2;border:1px solid %5;border-radius:6px;padding:1px 18px 1px 6px;"
         "selection-background-color:%7;selection-color:@ACCENT_FG@;"},
        {{QStringLiteral("QSpinBox::up-button"), QStringLiteral("QSpinBox::down-button")},
         "width:14px;subcontrol-origin:border;background:transparent;border:none;"},
        {{QStringLiteral("QSpinBox::up-button")}, "subcontrol-position:top right;"},
        {{QStringLiteral("QSpinBox::down-button")}, "subcontrol-position:bottom right;"},
        {{QStringLiteral("QSpinBox::up-button:hover"), QStringLiteral("QSpinBox::down-button:hover")}, "background:%6;"},
        {{QStringLiteral("QSpinBox::up-arrow")}, "image:url(@SPIN_UP@);width:8px;height:5px;"},
        {{QStringLiteral("QSpinBox::down-arrow")}, "image:url(@SPIN_DOWN@);width:8px;height:5px;"},
        {{QStringLiteral("QComboBox QAbstractItemView")},
         "background-color:%4;color:%2;border:1px solid %5;selection-background-color:%7;selection-color:@ACCENT_FG@;"},
        {{QStringLiteral("QCheckBox"), QStringLiteral("QRadioButton")}, "color:%2;background-color:transparent;"},
        {{QStringLiteral("QCheckBox::indicator"), QStringLiteral("QRadioButton::indicator")},
         "width:12px;height:12px;border:1px solid %5;background-color:%4;"},
        {{QStringLiteral("QRadioButton::indicator")}, "border-radius:6px;"},
        {{QStringLiteral("QCheckBox::indicator:checked"), QStringLiteral("QRadioButton::indicator:checked")},
         "background-color:%7;border-color:%7;"},
        {{QStringLiteral("QProgressBar")},
         "background-color:%4;color:%2;border:1px solid %5;border-radius:4px;text-align:center;"},
        {{QStringLiteral("QProgressBar::chunk")}, "background-color:%7;border-radius:3px;"},
        {{QStringLiteral("QScrollArea"), QStringLiteral("QAbstractScrollArea"),
          QStringLiteral("QScrollArea#scrollArea QWidget#scrollAreaWidgetContents"),
          QStringLiteral("QScrollArea#scrollArea > QWidget > QWidget")},
         "background-color:%3;border:1px solid %5;"},
        {{QStringLiteral("QScrollArea#scrollArea QWidget#qt_scrollarea_viewport")}, "background-color:%3;border:none;"},
    };
    QString sheet;
    for (const Rule& rule : rules) {
        QStringList selectors;
        for (const QString& part : rule.selectors)
            selectors << (part.isEmpty() ? prefix : prefix + QLatin1Char(' ') + part);
        sheet += selectors.join(QLatin1Char(',')) + QLatin1Char('{') + QLatin1String(rule.declarations) + QLatin1Char('}');
    }
    return sheet;
}

void Music::ApplyThemeStyles()
{
    if (!constructed || themeApplying)
        return;
    themeApplying = true;
    const bool light = ThemeManager::isLightTheme();
    const QString panel = ThemeManager::panelBackgroundColor();
    const QString text = ThemeManager::textColor();
    const QString border = ThemeManager::borderColor();
    const QString accent = ThemeManager::accentColor();
    const QString accentFg = ThemeManager::accentForegroundColor();

    if (!designerStylesCleared) {
        setStyleSheet(QString());
        for (QWidget* w : findChildren<QWidget*>())
            w->setStyleSheet(QString());
        designerStylesCleared = true;
    }

    QString sheet = WindowStyleSheetTemplate().arg(ThemeManager::windowBackgroundColor(), text, panel,
                                                   ThemeManager::elevatedPanelColor(), border, ThemeManager::hoverColor(),
                                                   accent, ThemeManager::mutedTextColor());
    sheet.replace(QLatin1String("@SPIN_UP@"),
                  light ? QLatin1String(":/qss/spinbox_up_light.svg") : QLatin1String(":/qss/spinbox_up_dark.svg"));
    sheet.replace(QLatin1String("@SPIN_DOWN@"),
                  light ? QLatin1String(":/qss/spinbox_down_light.svg") : QLatin1String(":/qss/spinbox_down_dark.svg"));
    sheet.replace(QLatin1String("@ACCENT_FG@"), accentFg);
    if (styleSheet() != sheet)
        setStyleSheet(sheet);

    if (auto* bar = findChild<QWidget*>(QStringLiteral("childTitleBar"))) {
        bar->setAutoFillBackground(true);
        QString barSheet = QStringLiteral(
                               "QWidget#childTitleBar{background-color:%1;border:none;border-radius:0px;}"
                               "QWidget#childTitleDragSpace,QLabel#childTitleIconLabel{background-color:%1;border:none;}"
                               "QLabel#childTitleTextLabel{background-color:transparent;color:%2;border:none;font-weight:700;}"
                               "QWidget#childTitleBarBottomLine{background-color:%3;border:none;}"
                               "QToolButton#childTitleButtonMinimize,QToolButton#childTitleButtonMaximize,"
                               "QToolButton#childTitleButtonClose{background-color:transparent;color:%2;border:none;"
                               "border-radius:4px;}QToolButton#childTitleButtonMinimize:hover,"
                               "QToolButton#childTitleButtonMaximize:hover{background-color:%4;}"
                               "QToolButton#childTitleButtonClose:hover{background-color:%5;color:@ACCENT_FG@;}"
                               "QToolButton#childTitleButtonMinimize:pressed,QToolButton#childTitleButtonMaximize:pressed,"
                               "QToolButton#childTitleButtonClose:pressed{background-color:%5;color:@ACCENT_FG@;}")
                               .arg(panel, text, border, ThemeManager::hoverColor(), accent);
        barSheet.replace(QLatin1String("@ACCENT_FG@"), accentFg);
        bar->setStyleSheet(barSheet);
        QPalette palette = bar->palette();
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(panel)));
        bar->setPalette(palette);
        bar->update();
        for (QWidget* w : bar->findChildren<QWidget*>()) {
            if (w->objectName() == QLatin1String("childTitleDragSpace")
                || w->objectName() == QLatin1String("childTitleIconLabel"))
                w->setStyleSheet(QStringLiteral("background-color:%1;border:none;").arg(panel));
        }
    }

    if (ui->scrollArea && ui->scrollArea->horizontalScrollBar()) {
        ui->scrollArea->horizontalScrollBar()->setStyleSheet(ScrollBarStyleSheet());
        ui->scrollArea->setStyleSheet(QStringLiteral("QScrollArea#scrollArea{background-color:%1;border:1px solid %2;}"
                                                     "QScrollArea#scrollArea QWidget{background-color:%1;}")
                                          .arg(panel, border));
        const QString plain = QStringLiteral("QWidget{background-color:%1;border:none;}").arg(panel);
        if (ui->scrollArea->viewport())
            ui->scrollArea->viewport()->setStyleSheet(plain);
        if (ui->scrollArea->widget())
            ui->scrollArea->widget()->setStyleSheet(plain);
        ui->scrollArea->horizontalScrollBar()->setStyleSheet(ScrollBarStyleSheet());
    }

    ui->progressBar_Music->setStyleSheet(SliderStyleSheet());
    ui->horizontalSlider_Volume->setStyleSheet(SliderStyleSheet());
    ui->label_Volume->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(:/Image/Music/YinLiang.png);background-color:transparent;border:none;}"));

    if (trackTabs) {
        trackTabs->setStyleSheet(TrackTabStyleSheet());
        for (int i = 0; i < trackTabs->count(); ++i)
            colourTrackTab(i);
    }
    if (effectGrid)
        ApplyGridStyle(effectGrid);
    if (musicLabel) {
        musicLabel->setStyleSheet(QStringLiteral("QLabel{background-color:%1;border:1px solid %2;border-radius:4px;color:%3;}")
                                      .arg(panel, border, text));
        musicLabel->update();
    }
    if (VqzCustomPlot* plot = currentMusicPlot()) {
        const int h = plot->height() > 0 ? plot->height() : 400;
        QLinearGradient gradient(0, 0, 0, h);
        if (light) {
            gradient.setColorAt(0, QColor(panel));
            gradient.setColorAt(1, QColor(ThemeManager::windowBackgroundColor()));
        } else {
            gradient.setColorAt(0, QColor(ThemeManager::elevatedPanelColor()));
            gradient.setColorAt(1, QColor(panel).darker(120));
        }
        plot->setBackground(QBrush(gradient));
        plot->setStyleSheet(QStringLiteral("QWidget{color:%1;background-color:%2;}").arg(text, panel));
        plot->axisRect()->setBackground(QBrush(light ? QColor(QStringLiteral("#ffffff")) : QColor(panel)));
        QColor legendBackground(panel);
        legendBackground.setAlpha(230);
        plot->legend->setBrush(QBrush(legendBackground));
        plot->legend->setTextColor(QColor(text));
        plot->legend->setBorderPen(QPen(QColor(border)));
        const QColor muted(ThemeManager::mutedTextColor());
        for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
            axis->setBasePen(QPen(QColor(border)));
            axis->setTickPen(QPen(QColor(border)));
            axis->setSubTickPen(QPen(QColor(border)));
            axis->setTickLabelColor(QColor(text));
            axis->setLabelColor(QColor(text));
            QColor gridColour = muted;
            gridColour.setAlpha(110);
            axis->grid()->setPen(QPen(QBrush(gridColour), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            QColor subColour = muted;
            subColour.setAlpha(60);
            axis->grid()->setSubGridPen(QPen(QBrush(subColour), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            QColor zero = muted;
            zero.setAlpha(150);
            axis->grid()->setZeroLinePen(QPen(zero));
        }
        if (waveGraph) {
            const QColor wave = light ? QColor(accent).darker(115) : QColor(accent).lighter(120);
            waveGraph->setPen(QPen(QBrush(wave), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        }
        plot->applyTheme();
        colourTrackBars();
        plot->replot(QCustomPlot::rpRefreshHint);
    }
    themeApplying = false;
}
