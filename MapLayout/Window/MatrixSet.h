#pragma once

#include <QPointer>
#include <QWidget>

class MapLayout;
class QLabel;
class QPushButton;
class QSpinBox;

// The matrix size dialog: cells along X and Y and the number of Z layers.
//
// OK checks the fixed limits (product at most 900,000,000 cells) and then
// asks the layout whether ten layer buffers of that size fit in memory,
// before anything is allocated; a refused size keeps the layout and the
// dialog as they are and is told in the layout's hint label.
class MatrixSet : public QWidget
{
    Q_OBJECT
public:
    explicit MatrixSet(QWidget* parent = nullptr);

    // The layout it sizes; null: g_mapLayout().
    void setMapLayout(MapLayout* layout) { m_layout = layout; }
    MapLayout* mapLayout() const;

    // Loads the layout's current size into the three spin boxes.
    void loadCurrentSize();
    void showCurrentSize() { loadCurrentSize(); }
    void applyTheme();

    QSpinBox* spinBoxX() const { return m_x; }
    QSpinBox* spinBoxY() const { return m_y; }
    QSpinBox* spinBoxZ() const { return m_z; }

public slots:
    void on_pushButton_Confirm_clicked();
    void on_pushButton_Cancel_clicked();
    void on_pushButton_MatchPixelMapArea_clicked();
    void LanguageChange(int Langu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<MapLayout> m_layout;
    QPushButton* m_match = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QLabel* m_labelX = nullptr;
    QLabel* m_labelY = nullptr;
    QLabel* m_labelZ = nullptr;
    QSpinBox* m_x = nullptr;
    QSpinBox* m_y = nullptr;
    QSpinBox* m_z = nullptr;
    bool m_theming = false;
};
