#pragma once

#include <QDialog>

class GradientLabel;
class QLabel;
class QPushButton;

// The Help > About window: the product name in the theme's accent gradient
// and the program's version. Non-modal; the main window keeps one and shows
// it again on every use. Follows the interface language and the theme.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* nameLabel() const;
    QLabel* versionLabel() const { return m_version; }
    QPushButton* closeButton() const { return m_close; }

    void applyTheme();
    void retranslateUi();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    GradientLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_close = nullptr;
};
