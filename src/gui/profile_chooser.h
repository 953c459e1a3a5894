#pragma once
// The loader-profile chooser of the batch commands: a modal dialog titled by the command that
// lists the profile names and confirms one with Continue (or the command's own button).
#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

class QComboBox;
class QKeyEvent;
class QPushButton;

namespace varelix {

// What differs between the commands' choosers: the prompt, the confirming button, the size.
struct ProfileChooserLook {
    QString prompt = QStringLiteral("Select import format:");
    QString confirm = QStringLiteral("Continue");
    QSize size{380, 170};
};

class ProfileChooser : public QDialog {
    Q_OBJECT
public:
    // `profile_names` in the order shown; the first one is selected.
    ProfileChooser(const QString& title, const QStringList& profile_names, QWidget* parent = nullptr,
                   const ProfileChooserLook& look = {});

    // The name confirmed with the confirming button; empty until then.
    const QString& chosen_profile() const { return chosen_; }

    QComboBox* profile_combo() const { return combo_; }
    // The confirming button ("Continue" unless the look names another).
    QPushButton* continue_button() const { return continue_; }
    QPushButton* cancel_button() const { return cancel_; }

    // "Continue": warns when no name is chosen, else accepts with it.
    void _on_continue();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QComboBox* combo_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString chosen_;
};

}  // namespace varelix
