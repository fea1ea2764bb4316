#include "AboutDialog.h"

#include "GradientLabel.h"
#include "LanguageNotifier.h"
#include "ThemeManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString pick(const char* chinese, const char* english)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_name = new GradientLabel(QStringLiteral("Revudazede"), this);
    m_name->setObjectName(QStringLiteral("aboutNameLabel"));
    m_name->setAlignment(Qt::AlignCenter);
    QFont big = m_name->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    m_name->setFont(big);

    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("aboutVersionLabel"));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("aboutCloseButton"));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 20);
    column->setSpacing(12);
    column->addWidget(m_name);
    column->addWidget(m_version);
    column->addSpacing(8);
    column->addLayout(buttons);
    setMinimumWidth(320);

    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
            [this](int) { retranslateUi(); });
    retranslateUi();
    applyTheme();
}

QLabel* AboutDialog::nameLabel() const
{
    return m_name;
}

void AboutDialog::applyTheme()
{
    const QString sheet = ThemeManager::currentStyleSheet();
    if (!sheet.isEmpty() && sheet != styleSheet())
        setStyleSheet(sheet);
    // The gradient is taken from the theme when the label paints.
    m_name->update();
}

void AboutDialog::retranslateUi()
{
    setWindowTitle(pick("关于", "About"));
    const QString version = QCoreApplication::applicationVersion();
    m_version->setText(version.isEmpty() ? pick("版本未知", "Version unknown")
                                         : pick("版本 %1", "Version %1").arg(version));
    m_close->setText(pick("关闭", "Close"));
}

void AboutDialog::showEvent(QShowEvent* event)
{
    retranslateUi();
    applyTheme();
    QDialog::showEvent(event);
}

void AboutDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
