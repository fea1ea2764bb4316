#include "AddBulb.h"

#include "LibraryData.h"
#include "MapLayout.h"
#include "ThemeManager.h"
#include "WindowChrome.h"
#include "XmlData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

AddBulb::AddBulb(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AddBulb"));
    setAttribute(Qt::WA_StyledBackground, true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto spin = [this](int lo, int hi, int value) {
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setAlignment(Qt::AlignCenter);
        return s;
    };
    startX = spin(1, 65536, 1);
    startY = spin(1, 65536, 1);
    startZ = spin(1, 65536, 1);
    quantityX = spin(1, 65536, 10);
    quantityY = spin(1, 65536, 10);
    quantityZ = spin(1, 65536, 1);
    intervalX = spin(0, 1000, 0);
    intervalY = spin(0, 1000, 0);
    intervalZ = spin(0, 1000, 0);
    startUniverse = spin(1, 1024, 1);
    startChannel = spin(1, 512, 1);
    lampsPerUniverse = spin(1, 170, 170);
    startCorner = new QComboBox(this);
    orientation = new QComboBox(this);
    colorType = new QComboBox(this);
    colorType->addItems({QStringLiteral("RGB"), QStringLiteral("RGBW")});
    snake = new QCheckBox(this);
    confirmButton = new QPushButton(this);
    confirmButton->setObjectName(QStringLiteral("pushButton_Confirm"));
    directionPreview = new QLabel(this);
    directionPreview->setFixedSize(120, 90);

    const QList<QList<QWidget*>> rows = {
        {startX, startY, startZ},
        {quantityX, quantityY, quantityZ},
        {intervalX, intervalY, intervalZ},
        {startUniverse, startChannel, lampsPerUniverse},
    };
    for (int r = 0; r < rows.size(); ++r) {
        auto* label = new QLabel(this);
        m_labels.append(label);
        grid->addWidget(label, r, 0, Qt::AlignRight);
        for (int c = 0; c < rows.at(r).size(); ++c)
            grid->addWidget(rows.at(r).at(c), r, c + 1);
    }
    for (QWidget* w : {static_cast<QWidget*>(startCorner), static_cast<QWidget*>(orientation),
             static_cast<QWidget*>(colorType), static_cast<QWidget*>(snake)}) {
        auto* label = new QLabel(this);
        m_labels.append(label);
        const int r = grid->rowCount();
        grid->addWidget(label, r, 0, Qt::AlignRight);
        grid->addWidget(w, r, 1, 1, 2);
    }
    grid->addWidget(directionPreview, rows.size(), 3, 4, 1, Qt::AlignCenter);
    root->addLayout(grid);
    root->addWidget(confirmButton, 0, Qt::AlignRight);

    connect(confirmButton, &QPushButton::clicked, this, &AddBulb::onConfirm);
    for (QComboBox* combo : {startCorner, orientation})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AddBulb::UpdateDirectionPreview);
    connect(snake, &QCheckBox::toggled, this, &AddBulb::UpdateDirectionPreview);

    // The chrome's title bar goes on top of the column built above.
    WindowChrome::Options chrome;
    chrome.showMinimize = false;
    chrome.showMaximize = false;
    chrome.resizable = false;
    WindowChrome::install(this, chrome);

    applyTexts();
    ApplyTheme();
    resize(480, 330);
}

MapLayout* AddBulb::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

void AddBulb::SetStartAddress(int channel, int universe)
{
    startChannel->setValue(qBound(1, channel, 512));
    startUniverse->setValue(qBound(1, universe, 1024));
}

void AddBulb::onConfirm()
{
    MapLayout* layout = mapLayout();
    if (!layout)
        return;
    if (quantityZ->value() > layout->HeightZ) {
        layout->ShowHint(m_chinese ? QStringLiteral("Z层越界") : QStringLiteral("Z Layer Cross-border"));
        return;
    }
    const qint64 count = qint64(quantityX->value()) * quantityY->value() * quantityZ->value();
    if (count > kMaxBlockFixtures) {
        layout->ShowHint(m_chinese ? QStringLiteral("灯库数据过多") : QStringLiteral("Too Much Lamp Data"));
        return;
    }
    confirmButton->setEnabled(false);
    LibraryData data;
    data.StartX = startX->value();
    data.StartY = startY->value();
    data.StartZ = startZ->value();
    data.QuantityX = quantityX->value();
    data.QuantityY = quantityY->value();
    data.QuantityZ = quantityZ->value();
    data.StartUniverse = startUniverse->value();
    data.StartChannel = startChannel->value();
    data.IntervalX = intervalX->value();
    data.IntervalY = intervalY->value();
    data.IntervalZ = intervalZ->value();
    const XmlData entry = XmlData::singlePixel(colorType->currentIndex() == 1 ? 4 : 3);
    layout->DrawLightLibrary(data, snake->isChecked(), startCorner->currentIndex(), orientation->currentIndex(),
        colorType->currentIndex() + 2, lampsPerUniverse->value(), entry, LampPlain, 0);
    confirmButton->setEnabled(true);
}

void AddBulb::UpdateDirectionPreview()
{
    // A 4 x 3 sketch of the wiring order from the chosen corner.
    QPixmap picture(directionPreview->size());
    picture.fill(QColor(ThemeManager::elevatedPanelColor()));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const int cols = 4;
    const int rows = 3;
    const double dx = picture.width() / double(cols + 1);
    const double dy = picture.height() / double(rows + 1);
    const int corner = startCorner->currentIndex();
    const bool fromRight = corner == 1 || corner == 3;
    const bool fromBottom = corner == 2 || corner == 3;
    const bool alongX = orientation->currentIndex() == 0;
    QVector<QPointF> path;
    const int outer = alongX ? rows : cols;
    const int inner = alongX ? cols : rows;
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < inner; ++i) {
            int k = (snake->isChecked() && (o % 2)) ? inner - 1 - i : i;
            int c = alongX ? k : o;
            int r = alongX ? o : k;
            if (fromRight)
                c = cols - 1 - c;
            if (fromBottom)
                r = rows - 1 - r;
            path.append(QPointF(dx * (c + 1), dy * (r + 1)));
        }
    }
    p.setPen(QPen(QColor(ThemeManager::accentColor()), 1.5));
    p.drawPolyline(path.constData(), path.size());
    p.setBrush(QColor(ThemeManager::textColor()));
    for (const QPointF& pt : qAsConst(path))
        p.drawEllipse(pt, 2.5, 2.5);
    p.setBrush(QColor(ThemeManager::accentColor()));
    p.drawEllipse(path.first(), 4.5, 4.5);
    p.end();
    directionPreview->setPixmap(picture);
}

void AddBulb::CloseLibraryEditor()
{
}

void AddBulb::setChineseLanguage(bool chinese)
{
    m_chinese = chinese;
    applyTexts();
}

void AddBulb::applyTexts()
{
    const bool zh = m_chinese;
    setWindowTitle(zh ? QStringLiteral("矩阵生成器") : QStringLiteral("Matrix Generator"));
    WindowChrome::updateTitle(this);
    const QStringList texts = zh
        ? QStringList{QStringLiteral("起点 X/Y/Z："), QStringLiteral("数量 X/Y/Z："), QStringLiteral("间隔 X/Y/Z："),
              QStringLiteral("空间/通道/每空间灯数："), QStringLiteral("起始角："), QStringLiteral("走线方向："),
              QStringLiteral("颜色："), QStringLiteral("蛇形：")}
        : QStringList{QStringLiteral("Start X/Y/Z:"), QStringLiteral("Quantity X/Y/Z:"), QStringLiteral("Interval X/Y/Z:"),
              QStringLiteral("Universe/Channel/Per universe:"), QStringLiteral("Start corner:"),
              QStringLiteral("Direction:"), QStringLiteral("Colour:"), QStringLiteral("Snake:")};
    for (int i = 0; i < m_labels.size() && i < texts.size(); ++i)
        m_labels.at(i)->setText(texts.at(i));
    const int corner = startCorner->currentIndex();
    const int orient = orientation->currentIndex();
    startCorner->clear();
    startCorner->addItems(zh ? QStringList{QStringLiteral("左上"), QStringLiteral("右上"), QStringLiteral("左下"), QStringLiteral("右下")}
                             : QStringList{QStringLiteral("Top left"), QStringLiteral("Top right"),
                                   QStringLiteral("Bottom left"), QStringLiteral("Bottom right")});
    startCorner->setCurrentIndex(qMax(0, corner));
    orientation->clear();
    orientation->addItems(zh ? QStringList{QStringLiteral("水平"), QStringLiteral("垂直")}
                             : QStringList{QStringLiteral("Horizontal"), QStringLiteral("Vertical")});
    orientation->setCurrentIndex(qMax(0, orient));
    confirmButton->setText(zh ? QStringLiteral("确定") : QStringLiteral("OK"));
}

void AddBulb::ApplyTheme()
{
    if (m_theming)
        return;
    m_theming = true;
    const QString sheet = QStringLiteral(
        "QWidget#AddBulb { background-color: %1; color: %2; }"
        "QLabel { color: %2; background: transparent; }"
        "QSpinBox, QComboBox { background-color: %4; color: %2; border: 1px solid %3; border-radius: 4px;"
        " padding: 1px 4px; min-height: 22px; }"
        "QSpinBox { padding-right: 16px; }"
        "QSpinBox::up-button, QSpinBox::down-button { width: 14px; border: none; background: transparent; }"
        "QSpinBox::up-arrow { image: url(%7); width: 8px; height: 5px; }"
        "QSpinBox::down-arrow { image: url(%8); width: 8px; height: 5px; }"
        "QComboBox::drop-down { border: none; width: 18px; }"
        "QComboBox::down-arrow { image: url(%8); width: 9px; height: 6px; }"
        "QCheckBox { color: %2; }"
        "QPushButton#pushButton_Confirm { background-color: %5; color: %6; border: 1px solid %5;"
        " border-radius: 6px; padding: 4px 16px; font-weight: 700; }")
                              .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::borderColor(), ThemeManager::elevatedPanelColor(),
                                  ThemeManager::accentColor(), ThemeManager::accentForegroundColor(),
                                  ThemeManager::isLightTheme() ? QStringLiteral(":/qss/spinbox_up_light.svg")
                                                               : QStringLiteral(":/qss/spinbox_up_dark.svg"),
                                  ThemeManager::isLightTheme() ? QStringLiteral(":/qss/spinbox_down_light.svg")
                                                               : QStringLiteral(":/qss/spinbox_down_dark.svg"));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    UpdateDirectionPreview();
    m_theming = false;
}
