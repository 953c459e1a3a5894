#pragma once
// The Load Data dialog: picks the loader profile for the next spectrum load.
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace varelix {

class LoadDataDialog : public QDialog {
    Q_OBJECT
public:
    // `profile_names` in the order shown; the first one is selected.
    explicit LoadDataDialog(const QStringList& profile_names, QWidget* parent = nullptr);

    // The name chosen with Load, blanks trimmed; empty until then.
    const QString& chosen_profile() const { return chosen_; }

    QComboBox* profile_combo() const { return combo_; }
    QPushButton* load_button() const { return load_; }
    QPushButton* cancel_button() const { return cancel_; }

    // Load: the selected name, trimmed; an empty name warns and keeps the dialog open.
    void _on_load();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _create_widgets(const QStringList& profile_names);

    QComboBox* combo_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString chosen_;
};

}  // namespace varelix
