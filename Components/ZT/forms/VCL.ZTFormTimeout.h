// The framework's own dialogs: a form that can be shown modally with a
// time-out after which it closes itself with its default button (the
// remaining seconds counted down on that button), a form that focuses a
// chosen control when it shows, the message dialog built on the first, and
// the input query. Every dialog here shows nothing and answers 0 (or false)
// while the program runs as a service.
#pragma once
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZTColors.h"
#include "ZTSet.h"
#include "ZTString.h"

class QLabel;
class QPushButton;

namespace zt {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// In the order of the button table.
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;
constexpr int mrHelp = 9;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

// Component name, caption and modal result of each button kind.
struct TMsgDlgButtonInfo {
  const char16_t* Name;
  const char16_t* Caption;
  int ModalResult;
};
const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn aBtn);
// "Varování", "Chyba", "Informace", "Potvrzení"; the custom type: the
// application's title.
String MsgDlgTypeCaption(TMsgDlgType aType);

// A form shown modally with an optional time-out.
class TFormTimeout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormTimeout(QWidget* parent = nullptr);

  // Index in the button table of the button that the time-out presses; -1:
  // none chosen ("Cancel", "OK", "YES" are looked for then). Button names
  // match ignoring case.
  int DefaultButtonLink = -1;

  // The modal result; 0 at once while running as a service. Time-out 0 is
  // an ordinary modal show. Raises when the form is already visible,
  // disabled or modal.
  int ShowModalTimeout(int64_t fTimeout);

  // Ends the modal show with aResult.
  void SetModalResult(int aResult);
  int ModalResult() const { return fModalResult; }

 protected:
  void reject() override;
  // The result of closing the window or pressing Esc.
  virtual int CancelResult() const { return mrCancel; }

 private:
  QPushButton* FindDefaultButton() const;
  int fModalResult = mrNone;
};

// A form that focuses FocusControlOnShowLink when it shows.
class TFormFocus : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFocus(QWidget* parent = nullptr);
  QPointer<QWidget> FocusControlOnShowLink;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The message dialog.
class TMessageFormZT : public TFormTimeout {
  Q_OBJECT
 public:
  explicit TMessageFormZT(QWidget* parent = nullptr);

  // The text that Ctrl+C puts on the clipboard, each line ending with CR
  // LF: dashes, caption, dashes, the message with its own line breaks,
  // dashes, the button captions without "&", dashes.
  String CopyText() const;
  QLabel* MessageLabel() const { return fMessage; }
  QPushButton* Button(TMsgDlgBtn aBtn) const;
  std::vector<QPushButton*> Buttons() const { return fButtons; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  int CancelResult() const override;

 private:
  friend std::unique_ptr<TMessageFormZT> CreateMessageDialogZT(const String&, TMsgDlgType, TMsgDlgButtons, int,
                                                                const QFont*, TColor, const String&,
                                                                const String&, int64_t);
  // Where the icon, the text and the buttons go.
  struct TLayout;
  void SetFontAndColor(const QFont* aFont, TColor aFormColor);
  TLayout Measure(const QString& aText, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int64_t aTimeout) const;
  void AddIcon(TMsgDlgType aDlgType, const TLayout& aLayout);
  void AddMessage(const QString& aText, const TLayout& aLayout);
  void AddButtons(TMsgDlgButtons aButtons, int aDefaultButton, const TLayout& aLayout);

  String fMessageText;
  QLabel* fMessage = nullptr;
  QLabel* fImage = nullptr;
  std::vector<QPushButton*> fButtons;
  int fCancelResult = mrCancel;
};

// Builds the message dialog, not shown. aDefaultButton: index in the button
// table, -1 for none. aFont: nullptr for the system's message font.
std::unique_ptr<TMessageFormZT> CreateMessageDialogZT(const String& aMsg, TMsgDlgType aDlgType,
                                                      TMsgDlgButtons aButtons, int aDefaultButton,
                                                      const QFont* aFont, TColor aFormColor, const String& aTitle,
                                                      const String& aHelpFile, int64_t aTimeout);

// Shows the message dialog over the dialog-owner window (or aOwnerWindow
// when usable and aOwnerFlag >= 0) and answers its modal result; 0 when
// nothing was shown. aDefaultButton -1: the first of OK, Yes, Cancel.
int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const QFont* aFont);
// The font from a name (empty: the default font) and a point size (below 1:
// the default size).
int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const String& aFontName, int aFontSize);

// The input query. aOptions: comma-separated words; "1" makes a password
// field. True when confirmed with OK; aValue is then the edit's text.
bool InputQueryEx(QWidget* aOwner, const String& ACaption, const String& APrompt, String& aValue,
                  const String& aOptions);

}  // namespace zt
