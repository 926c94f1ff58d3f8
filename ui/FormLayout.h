// What every window of the program shares: twips placement, the legacy font and colours, the
// Load and Unload events, default and cancel buttons, and the refusal of characters outside
// the code page where they are typed.
#pragma once

#include "app/AccessModule.h"
#include "text/Outcome.h"

#include <QDialog>
#include <QFont>

#include <functional>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QComboBox;

namespace tallowick {

// 1440 twips to the inch at the screen's logical resolution.
int TwipsToPixels(double twips);
float PixelsToTwips(int pixels);

// "MS Sans Serif" 8.25 pt where the system has it, else the nearest sans serif of that size.
QFont LegacyFont(bool bold);

// The light grey of the dialogs: red, green and blue 192 each.
QColor DialogGrey();

// What a screen reader calls the field a label names: the label's text without its colon and
// the blanks around it.
QString FieldNameOf(const QString& caption);

// Short enough for the narrowest message line, that of the change-password dialog.
inline const QString kCodePageRefusal = QStringLiteral("Only Windows-1252 text.");

// A dialog laid out in twips. Subclasses build their controls in the constructor, then the
// owner calls ShowModal, which raises Form_Load before the first paint.
class LegacyForm : public QDialog, public PlaceableForm {
public:
    LegacyForm(AccessModule& module, QWidget* parent);

    // Load, then modal display until the form is unloaded.
    int ShowModal();
    // Closes the window; Form_Unload runs as for the close box.
    void Unload();

    float Width() const override;
    float Height() const override;
    void SetLeft(float twips) override;
    void SetTop(float twips) override;

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload() {}

    // A fixed border: the client area cannot be resized.
    void SetClientTwips(int width, int height);
    // The default sizable border with minimize and maximize buttons; the controls keep their
    // places when the user resizes the form.
    void SetSizableClientTwips(int width, int height);
    static void Place(QWidget* control, int left, int top, int width, int height);
    QLabel* AddLabel(const char* name, const QString& caption, int left, int top, int width, int height);
    QLineEdit* AddTextBox(const char* name, int left, int top, int width, int height, bool bold);
    // A command button; it is the default button only when the form calls setDefault(true) on it.
    QPushButton* AddButton(const char* name, const QString& caption, int left, int top, int width, int height);
    // A list box of class List, a QListView or one derived from it.
    template <typename List> List* AddListBox(const char* name, int left, int top, int width, int height) {
        auto* list = new List(this);
        SetUpListBox(list, name, left, top, width, height);
        return list;
    }
    void SetUpListBox(QListView* list, const char* name, int left, int top, int width, int height);
    // The label names its field: it becomes the field's buddy, and the field's accessible name
    // is the label's text without the colon.
    static void NameField(QLabel* label, QWidget* field);
    // A list has no label of its own; screen readers hear the dialog's words for it.
    static void NameList(QAbstractItemView* list, const QString& name);
    // Escape presses this button; without one Escape does nothing.
    void SetCancelButton(QPushButton* button) { cancelButton_ = button; }
    // Where a refused character is told; the beep comes with it.
    void SetMessageLine(QLabel* label) { messageLine_ = label; }
    // Shows the text in the message line; a screen reader hears the change.
    void ShowMessageLine(const QString& message);
    void GuardCodePage(QLineEdit* edit);
    void GuardCodePage(QComboBox* combo);
    // An ID or a name: the code page, and no control character (the rule's message tells why).
    void GuardUserText(QLineEdit* edit, const char* controlRefusal);

    // The typed text as the program's code page; the guard keeps anything else out.
    static Text TextOf(const QLineEdit* edit);
    static Text TextOf(const QComboBox* combo);
    // A password box's text upper-cased, the copy between wiped.
    static Text UpperCasedSecret(const QLineEdit* edit);

    // Enter presses the focused command button, else the default button, and the control
    // does not see it; Escape presses the cancel button or nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Qt's way out of a dialog (the close box) is the Unload event here.
    void reject() override;

    AccessModule& module;

private:
    void RefuseCharacter(const QString& why);
    bool PressForEnter(QWidget* target);
    void PressCancel();

    QPushButton* cancelButton_ = nullptr;
    QLabel* messageLine_ = nullptr;
    bool unloading_ = false;
};

} // namespace tallowick
