#pragma once
// The PCA window: a small modal dialog that runs the principal component analysis of a folder
// of spectra read through a loader profile, and rebuilds spectra from chosen components. Every
// outcome is shown in a message box through the dialog seam.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace varelix {

class PCA_Setup : public QDialog {
    Q_OBJECT
public:
    // Builds the window as a child of `master`: application-modal, fixed size, deleted when
    // closed. It is not shown; open_pca_window shows it.
    explicit PCA_Setup(QWidget* master);

    QComboBox* profile_combo() const { return profile_; }
    QLineEdit* input_edit() const { return input_; }
    QLineEdit* output_edit() const { return output_; }
    QPushButton* input_browse() const { return input_browse_; }
    QPushButton* output_browse() const { return output_browse_; }
    QSpinBox* components_spin() const { return components_; }
    QCheckBox* scaling_check() const { return scaling_; }
    QPushButton* run_button() const { return run_; }
    QLineEdit* pcs_edit() const { return pcs_; }
    QCheckBox* add_mean_check() const { return add_mean_; }
    QPushButton* reconstruct_button() const { return reconstruct_; }

    // The profile names offered: the loader profiles sorted without regard to case, or
    // "Horiba", "Witec", "Default", "User" when they cannot be read.
    static QStringList profile_names();

    void _on_browse_input();
    void _on_browse_output();
    void _on_run_pca();
    void _on_reconstruct();

private:
    void _create_widgets();
    void _fill_profiles();

    QComboBox* profile_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLineEdit* output_ = nullptr;
    QPushButton* input_browse_ = nullptr;
    QPushButton* output_browse_ = nullptr;
    QSpinBox* components_ = nullptr;
    QCheckBox* scaling_ = nullptr;
    QPushButton* run_ = nullptr;
    QLineEdit* pcs_ = nullptr;
    QCheckBox* add_mean_ = nullptr;
    QPushButton* reconstruct_ = nullptr;
};

// Creates a PCA_Setup for `master` and shows it; the window owns itself from then on.
PCA_Setup* open_pca_window(QWidget* master);

}  // namespace varelix
