#include "MatrixSet.h"

#include "MapLayout.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

bool chineseUi()
{
    return !topLevel() || topLevel()->language == 1;
}

// The dialog's texts: Chinese source texts of the "MatrixSet" context; an
// English UI without a catalogue entry shows the English text.
QString formText(const char* chinese, const char* english)
{
    const QString source = QString::fromUtf8(chinese);
    const QString translated = QCoreApplication::translate("MatrixSet", chinese);
    if (translated != source || chineseUi())
        return translated;
    return QString::fromUtf8(english);
}

const char kTemplate[] =
    "QWidget#MatrixSet { background-color: @PANEL_BG@; color: @TEXT@; border-radius: 12px; }"
    "QWidget#MatrixSet QWidget { background-color: @PANEL_BG@; color: @TEXT@; }"
    "QWidget#MatrixSet #childTitleBar { background-color: @PANEL_BG@; border: none; }"
    "QWidget#MatrixSet #childTitleBarBottomLine { background-color: @BORDER@; border: none; }"
    "QWidget#MatrixSet QLabel, QWidget#MatrixSet #childTitleTextLabel, QWidget#MatrixSet #childTitleDragSpace,"
    " QWidget#MatrixSet #childTitleIconLabel { background: transparent; color: @TEXT@; border: none; }"
    "QWidget#MatrixSet QPushButton#pushButton_MatchPixelMapArea, QWidget#MatrixSet QPushButton#pushButton_Confirm {"
    " background-color: @ACCENT@; color: @ACCENT_FG@; border: 1px solid @ACCENT@; border-radius: 6px; font-weight: 700; }"
    "QWidget#MatrixSet QPushButton#pushButton_MatchPixelMapArea:pressed { background-color: @ACCENT_PRESSED@;"
    " border-color: @ACCENT_PRESSED@; color: @ACCENT_FG@; padding-top: 5px; padding-bottom: 3px; }"
    "QWidget#MatrixSet QPushButton { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
    " border-radius: 6px; padding: 4px 12px; }"
    "QWidget#MatrixSet QPushButton:hover { background-color: @HOVER_BG@; border-color: @ACCENT@; }"
    "QWidget#MatrixSet QPushButton:pressed { background-color: @ACCENT@; color: @ACCENT_FG@; }"
    // The two small buttons are at most 65 pixels wide: room for the text.
    "QWidget#MatrixSet QPushButton#pushButton_Cancel, QWidget#MatrixSet QPushButton#pushButton_Confirm {"
    " padding: 2px 4px; }"
    "QWidget#MatrixSet QSpinBox { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
    " border-radius: 6px; min-width: 58px; padding: 1px 18px 1px 6px; }"
    "QWidget#MatrixSet QSpinBox:hover, QWidget#MatrixSet QSpinBox:focus { border-color: @ACCENT@; }"
    "QWidget#MatrixSet QSpinBox::up-button, QWidget#MatrixSet QSpinBox::down-button { width: 16px;"
    " background: transparent; border: none; }"
    "QWidget#MatrixSet QSpinBox::up-button:hover, QWidget#MatrixSet QSpinBox::down-button:hover {"
    " background-color: @HOVER_BG@; }"
    "QWidget#MatrixSet QSpinBox::up-arrow { image: url(@SPIN_UP@); width: 9px; height: 6px; }"
    "QWidget#MatrixSet QSpinBox::down-arrow { image: url(@SPIN_DOWN@); width: 9px; height: 6px; }";

} // namespace

MatrixSet::MatrixSet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MatrixSet"));
    setFixedSize(285, 220);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 5, 0, 5);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget_5"));
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 10, 12, 5);
    grid->addWidget(body, 0, 0);

    m_match = new QPushButton(body);
    m_match->setObjectName(QStringLiteral("pushButton_MatchPixelMapArea"));
    m_match->setMinimumHeight(24);
    auto* matchRow = new QHBoxLayout();
    matchRow->setContentsMargins(12, 0, 0, 6);
    matchRow->addWidget(m_match);
    column->addLayout(matchRow);

    auto sizeRow = [&](const char* rowName, const char* labelName, const char* spinName, QLabel** label, QSpinBox** spin) {
        auto* row = new QWidget(body);
        row->setObjectName(QString::fromLatin1(rowName));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        *label = new QLabel(row);
        (*label)->setObjectName(QString::fromLatin1(labelName));
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *spin = new QSpinBox(row);
        (*spin)->setObjectName(QString::fromLatin1(spinName));
        layout->addWidget(*label, 1);
        layout->addWidget(*spin, 1);
        column->addWidget(row);
    };
    sizeRow("widget", "label_X", "spinBox_X", &m_labelX, &m_x);
    sizeRow("widget_2", "label_Y", "spinBox_Y", &m_labelY, &m_y);
    sizeRow("widget_3", "label_Z", "spinBox_Z", &m_labelZ, &m_z);

    auto* buttons = new QWidget(body);
    buttons->setObjectName(QStringLiteral("widget_4"));
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setSpacing(5);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    m_cancel = new QPushButton(buttons);
    m_cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    m_confirm = new QPushButton(buttons);
    m_confirm->setObjectName(QStringLiteral("pushButton_Confirm"));
    for (QPushButton* b : {m_cancel, m_confirm}) {
        b->setMinimumSize(52, 22);
        b->setMaximumSize(65, 22);
        buttonRow->addWidget(b);
    }
    column->addSpacing(8);
    column->addWidget(buttons);
    QMetaObject::connectSlotsByName(this);

    WindowChrome::install(this, WindowChrome::Options::fixedDialog());
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_StyledBackground, true);

    applyTheme();
    for (QSpinBox* s : {m_x, m_y, m_z})
        s->setRange(1, MapLayout::kMaxMatrixAxis);
    m_x->setValue(100);
    m_y->setValue(100);
    m_z->setValue(1);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &MatrixSet::LanguageChange);
    LanguageChange(0);
}

MapLayout* MatrixSet::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

void MatrixSet::loadCurrentSize()
{
    if (MapLayout* layout = mapLayout()) {
        m_x->setValue(layout->LengthX);
        m_y->setValue(layout->WidthY);
        m_z->setValue(layout->HeightZ);
    }
}

void MatrixSet::on_pushButton_Confirm_clicked()
{
    MapLayout* layout = mapLayout();
    if (!layout)
        return;
    const qint64 x = m_x->value();
    const qint64 y = m_y->value();
    const qint64 z = m_z->value();
    if (x * y * z > MapLayout::kMaxMatrixCells) {
        layout->ShowHint(chineseUi() ? QStringLiteral("矩阵超过最大值！") : QStringLiteral("Over The Maximum Matrix Size"));
        return;
    }
    // Within the fixed limits a size may still pass the matrix budget:
    // refused before anything is allocated, with the layout's hint; the
    // dialog stays open.
    if (!layout->matrixSizeFitsOrTell(x, y, z, QStringLiteral("matrix size dialog")))
        return;
    if (layout->ResizeMatrix(int(x), int(y), int(z)))
        hide();
}

void MatrixSet::on_pushButton_Cancel_clicked()
{
    loadCurrentSize();
    hide();
}

void MatrixSet::on_pushButton_MatchPixelMapArea_clicked()
{
    MapLayout* layout = mapLayout();
    if (!layout)
        return;
    int maxX = 0;
    int maxY = 0;
    int maxZ = 0;
    for (const UniverseBucket& bucket : qAsConst(layout->fixturesByUniverse)) {
        for (const LampRecord& r : bucket.placedFixtures) {
            maxX = qMax(maxX, r.x);
            maxY = qMax(maxY, r.y);
            maxZ = qMax(maxZ, r.z);
        }
    }
    if (maxX > 0 && maxY > 0 && maxZ > 0) {
        m_x->setValue(maxX);
        m_y->setValue(maxY);
        m_z->setValue(maxZ);
        return;
    }
    layout->ShowHint(chineseUi() ? QStringLiteral("没有可匹配的像素地图数据！") : QStringLiteral("No pixel map data to match"));
}

void MatrixSet::LanguageChange(int)
{
    setWindowTitle(formText("矩阵设置", "Matrix Settings"));
    WindowChrome::updateTitle(this);
    m_match->setText(formText("匹配像素地图面积", "Match Pixel Map Area"));
    m_labelX->setText(formText("大小X：", "Size X:"));
    m_labelY->setText(formText("大小Y：", "Size Y:"));
    m_labelZ->setText(formText("大小Z：", "Size Z:"));
    m_cancel->setText(formText("取消", "Cancel"));
    m_confirm->setText(formText("确定", "OK"));
}

void MatrixSet::applyTheme()
{
    if (m_theming)
        return;
    m_theming = true;
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, QColor(ThemeManager::panelBackgroundColor()));
        pal.setColor(g, QPalette::Base, QColor(ThemeManager::panelBackgroundColor()));
        pal.setColor(g, QPalette::Text, QColor(ThemeManager::textColor()));
        pal.setColor(g, QPalette::WindowText, QColor(ThemeManager::textColor()));
    }
    setPalette(pal);
    setAutoFillBackground(true);
    const QString sheet = ThemeManager::fillStyleTemplate(
        kTemplate, {{"@ACCENT_PRESSED@", QColor(ThemeManager::accentColor()).darker(115).name()}});
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    m_theming = false;
}

void MatrixSet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor bg(ThemeManager::panelBackgroundColor());
    p.fillRect(rect(), bg);
    p.setBrush(bg);
    p.drawRoundedRect(rect(), 12, 12);
}

void MatrixSet::showEvent(QShowEvent* event)
{
    applyTheme();
    QWidget::showEvent(event);
}

void MatrixSet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyTheme();
}
