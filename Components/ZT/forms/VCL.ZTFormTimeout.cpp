#include "VCL.ZTFormTimeout.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTWinMessages.h"
#include "ZTConsts.h"
#include "ZTLog.Data.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

const TMsgDlgButtonInfo kButtons[] = {
    {u"Yes", u"&Ano", mrYes},           {u"No", u"&Ne", mrNo},
    {u"OK", u"&OK", mrOk},              {u"Cancel", u"&Zrušit", mrCancel},
    {u"Abort", u"$Přerušit", mrAbort},  {u"Retry", u"Opa&kovat", mrRetry},
    {u"Ignore", u"&Ignorovat", mrIgnore}, {u"All", u"&Vše", mrAll},
    {u"NoToAll", u"N&e vše", mrNoToAll}, {u"YesToAll", u"An&o vše", mrYesToAll},
    {u"Help", u"Nápo&věda", mrHelp},    {u"Close", u"Zavří&t", mrClose},
};
constexpr int kButtonCount = 12;

const char16_t kModalError[] = u"Cannot make a visible window modal";
const char16_t kInputQueryLog[] = u"InputQueryEx:";

// The count-down after a caption: " [2.9]".
String CountDownText(int64_t remainingMs) {
  const int64_t tenths = (remainingMs + 50) / 100;
  return u" [" + IntToStr(tenths / 10) + u"." + IntToStr(tenths % 10) + u"]";
}

QString StripAmpersands(const QString& s) {
  QString r = s;
  r.remove(QLatin1Char('&'));
  return r;
}

// Only the dialogs' own layouts show this; line breaks of the system's
// texts are CR LF.
QString ForDisplay(const String& s) { return ToQ(StringReplaceAll(s, u"\r\n", u"\n", false)); }

QStyle::StandardPixmap IconFor(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxQuestion;
  }
}

QRect AvailableDesktop() {
  QRect r;
  for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
  return r;
}

bool LiesOnMonitor(const QRect& r) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().intersects(r)) return true;
  return false;
}

}  // namespace

const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn aBtn) { return kButtons[static_cast<int>(aBtn)]; }

String MsgDlgTypeCaption(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning: return u"Varování";
    case mtError: return u"Chyba";
    case mtInformation: return u"Informace";
    case mtConfirmation: return u"Potvrzení";
    default: return FromQ(QApplication::applicationName());
  }
}

// ---- TFormTimeout ----------------------------------------------------------

TFormTimeout::TFormTimeout(QWidget* parent) : QDialog(parent) {}

void TFormTimeout::SetModalResult(int aResult) {
  fModalResult = aResult;
  if (aResult != mrNone && isVisible()) done(aResult);
}

void TFormTimeout::reject() { SetModalResult(CancelResult()); }

QPushButton* TFormTimeout::FindDefaultButton() const {
  auto byName = [this](const char16_t* name) {
    return findChild<QPushButton*>(QString::fromUtf16(name), Qt::FindDirectChildrenOnly);
  };
  if (DefaultButtonLink >= 0 && DefaultButtonLink < kButtonCount)
    if (QPushButton* b = byName(kButtons[DefaultButtonLink].Name)) return b;
  for (const char16_t* name : {u"Cancel", u"OK", u"YES"})
    if (QPushButton* b = byName(name)) return b;
  return nullptr;
}

int TFormTimeout::ShowModalTimeout(int64_t fTimeout) {
  if (IsRunningAsService()) return mrNone;
  fModalResult = mrNone;
  if (fTimeout <= 0) {
    const int r = exec();
    return fModalResult != mrNone ? fModalResult : r;
  }
  if (isVisible() || !isEnabled() || isModal()) throw Exception(kModalError);

  QPushButton* button = FindDefaultButton();
  const QString remembered = button ? button->text() : windowTitle();
  auto setCaption = [&](const QString& text) {
    if (button)
      button->setText(text);
    else
      setWindowTitle(text);
  };
  const uint64_t start = GetTickCount64Ex();
  QTimer tick;
  tick.setInterval(100);
  auto step = [&] {
    if (IsTerminationRequested()) {
      setCaption(remembered);
      SetModalResult(mrCancel);
      return;
    }
    const int64_t remaining = static_cast<int64_t>(start) + fTimeout - static_cast<int64_t>(GetTickCount64Ex());
    if (remaining > 0) {
      setCaption(remembered + ToQ(CountDownText(remaining)));
      return;
    }
    setCaption(remembered);
    // The default button's result; Cancel when there is none.
    int result = mrCancel;
    if (button)
      for (const auto& info : kButtons)
        if (button->objectName() == QString::fromUtf16(info.Name)) result = info.ModalResult;
    SetModalResult(result);
  };
  connect(&tick, &QTimer::timeout, this, step);
  setCaption(remembered + ToQ(CountDownText(fTimeout)));
  tick.start();
  const int r = exec();
  tick.stop();
  setCaption(remembered);
  return fModalResult != mrNone ? fModalResult : r;
}

// ---- TFormFocus ------------------------------------------------------------

TFormFocus::TFormFocus(QWidget* parent) : QDialog(parent) {}

void TFormFocus::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FocusControlOnShowLink) FocusControlOnShowLink->setFocus(Qt::OtherFocusReason);
}

// ---- TMessageFormZT --------------------------------------------------------

TMessageFormZT::TMessageFormZT(QWidget* parent) : TFormTimeout(parent) {
  setFont(QApplication::font("QMessageBox"));
}

QPushButton* TMessageFormZT::Button(TMsgDlgBtn aBtn) const {
  return findChild<QPushButton*>(QString::fromUtf16(kButtons[aBtn].Name), Qt::FindDirectChildrenOnly);
}

int TMessageFormZT::CancelResult() const { return fCancelResult; }

String TMessageFormZT::CopyText() const {
  const String dashes(27, u'-');
  const String br = u"\r\n";
  String buttons;
  for (QPushButton* b : fButtons) buttons += FromQ(StripAmpersands(b->text())) + u"   ";
  return dashes + br + FromQ(windowTitle()) + br + dashes + br + FromQ(fMessage ? fMessage->text() : QString()) + br +
         dashes + br + buttons + br + dashes;
}

void TMessageFormZT::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(ToQ(CopyText()));
    return;
  }
  TFormTimeout::keyPressEvent(event);
}

std::unique_ptr<TMessageFormZT> CreateMessageDialogZT(const String& aMsg, TMsgDlgType aDlgType,
                                                      TMsgDlgButtons aButtons, int aDefaultButton,
                                                      const QFont* aFont, TColor aFormColor, const String& aTitle,
                                                      const String& aHelpFile, int64_t aTimeout) {
  (void)aHelpFile;  // there is no help system to open
  auto form = std::make_unique<TMessageFormZT>(nullptr);
  form->setObjectName(QStringLiteral("MessageFormZT"));
  form->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  if (aFont) form->setFont(*aFont);
  if (aFormColor != clDefault && aFormColor >= 0) {
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, QColor(aFormColor & 0xFF, (aFormColor >> 8) & 0xFF, (aFormColor >> 16) & 0xFF));
    form->setPalette(pal);
    form->setAutoFillBackground(true);
  }

  // Dialog units from the average letter size of the font.
  const QFontMetrics fm(form->font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int cw = std::max(1, fm.horizontalAdvance(letters) / 52);
  const int ch = std::max(1, fm.height());
  const int hMargin = MulDiv(8, cw, 4), vMargin = MulDiv(8, ch, 8);
  const int hSpacing = MulDiv(10, cw, 4), vSpacing = MulDiv(10, ch, 8);
  const int buttonHeight = MulDiv(14, ch, 8), buttonSpacing = MulDiv(4, cw, 4);
  int buttonWidth = MulDiv(50, cw, 4);
  int count = 0;
  for (int i = 0; i < kButtonCount; ++i) {
    if (!aButtons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    ++count;
    buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(StripAmpersands(ToQ(kButtons[i].Caption))) + 8);
  }

  // The text, word-wrapped in half the screen's width.
  const QString text = ForDisplay(aMsg);
  QScreen* screen = QGuiApplication::primaryScreen();
  const int halfScreen = screen ? screen->geometry().width() / 2 : 512;
  QRect textRect = fm.boundingRect(QRect(0, 0, halfScreen, 0), Qt::TextWordWrap | Qt::AlignLeft, text);
  const bool hasIcon = aDlgType != mtCustom;
  int iconTextWidth = textRect.width(), iconTextHeight = textRect.height();
  if (hasIcon) {
    iconTextWidth += 32 + hSpacing;
    iconTextHeight = std::max(iconTextHeight, 32);
  }
  const int cd = aTimeout > 0 ? fm.horizontalAdvance(ToQ(CountDownText(aTimeout))) : 0;
  const int buttonRow = count * buttonWidth + std::max(0, count - 1) * buttonSpacing + cd;
  const int clientWidth = std::max(buttonRow, iconTextWidth) + 2 * hMargin;
  const int clientHeight = buttonHeight + iconTextHeight + vSpacing + 2 * vMargin;
  form->setFixedSize(clientWidth, clientHeight);
  form->setWindowTitle(ForDisplay(aTitle.empty() ? MsgDlgTypeCaption(aDlgType) : aTitle));

  const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
  if (hasIcon) {
    form->fImage = new QLabel(form.get());
    form->fImage->setObjectName(QStringLiteral("Image"));
    form->fImage->setPixmap(form->style()->standardIcon(IconFor(aDlgType)).pixmap(32, 32));
    form->fImage->setGeometry(rtl ? clientWidth - hMargin - 32 : hMargin, vMargin, 32, 32);
  }
  form->fMessage = new QLabel(text, form.get());
  form->fMessage->setObjectName(QStringLiteral("Message"));
  form->fMessage->setWordWrap(true);
  form->fMessage->setTextFormat(Qt::PlainText);
  const int textLeft = hasIcon && !rtl ? hMargin + 32 + hSpacing : hMargin;
  form->fMessage->setGeometry(rtl ? clientWidth - textLeft - textRect.width() : textLeft, vMargin,
                              textRect.width(), textRect.height());

  int x = (clientWidth - buttonRow) / 2;
  const int y = iconTextHeight + vMargin + vSpacing;
  for (int i = 0; i < kButtonCount; ++i) {
    if (!aButtons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    auto* button = new QPushButton(ToQ(kButtons[i].Caption), form.get());
    button->setObjectName(QString::fromUtf16(kButtons[i].Name));
    button->setAutoDefault(false);
    const int width = buttonWidth + (i == aDefaultButton ? cd : 0);
    button->setGeometry(x, y, width, buttonHeight);
    x += width + buttonSpacing;
    const int result = kButtons[i].ModalResult;
    TMessageFormZT* f = form.get();
    QObject::connect(button, &QPushButton::clicked, f, [f, result] { f->SetModalResult(result); });
    if (i == aDefaultButton) {
      button->setDefault(true);
      button->setFocus(Qt::OtherFocusReason);
    }
    form->fButtons.push_back(button);
  }
  form->DefaultButtonLink = aDefaultButton;
  form->fCancelResult = aButtons.Contains(mbCancel) ? mrCancel : aButtons.Contains(mbNo) ? mrNo : mrOk;
  CentreOnScreen(form.get());
  return form;
}

int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const QFont* aFont) {
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return mrNone;
  int result = mrNone;
  RunOnGuiThread([&] {
    try {
      int defaultButton = -1;
      if (aDefaultButton >= 0 && aDefaultButton < kButtonCount &&
          aButtons.Contains(static_cast<TMsgDlgBtn>(aDefaultButton)))
        defaultButton = aDefaultButton;
      else if (aButtons.Contains(mbOK))
        defaultButton = mbOK;
      else if (aButtons.Contains(mbYes))
        defaultButton = mbYes;
      else if (aButtons.Contains(mbCancel))
        defaultButton = mbCancel;
      else
        defaultButton = mbOK;
      auto form = CreateMessageDialogZT(aMsg, aDlgType, aButtons, defaultButton, aFont, aFormColor, aTitle,
                                        aHelpFile, aTimeout);
      QWidget* owner = DialogOwnerWindow();
      if (aOwnerWindow && aOwnerFlag >= 0) owner = aOwnerWindow;
      if (owner) {
        const QPoint pos = form->pos();
        form->setParent(owner, form->windowFlags());
        form->move(pos);
      }
      const QRect ownerRect = owner ? owner->frameGeometry() : QRect();
      if (owner && ownerRect.width() > 0 && ownerRect.height() > 0) {
        QRect r(QPoint(0, 0), form->size());
        r.moveCenter(ownerRect.center());
        const QRect desktop = AvailableDesktop();
        r.moveLeft(std::max(r.left(), desktop.left()));
        r.moveTop(std::max(r.top(), desktop.top()));
        if (LiesOnMonitor(r))
          form->move(r.topLeft());
        else
          CentreOnScreen(form.get());
      } else {
        CentreOnScreen(form.get());
      }
      result = form->ShowModalTimeout(aTimeout);
    } catch (...) {
      result = mrNone;
    }
  });
  return result;
}

int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const String& aFontName, int aFontSize) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return mrNone;
  QFont font = QApplication::font("QMessageBox");
  if (!aFontName.empty()) font.setFamily(ToQ(aFontName));
  if (aFontSize > 0) font.setPointSize(aFontSize);
  return MessageDlgTimeoutZT(aMsg, aDlgType, aButtons, aDefaultButton, aHelpFile, aTimeout, aOwnerWindow,
                             aOwnerFlag, aTitle, aFormColor, &font);
}

// ---- Input query -----------------------------------------------------------

bool InputQueryEx(QWidget* aOwner, const String& ACaption, const String& APrompt, String& aValue,
                  const String& aOptions) {
  const bool password = IsInDelimitedList(u"1", aOptions, u",");
  if (TLogZTBase* hub = GlobalLogGet())
    hub->LogProcBaseVars(LogLevelVerbose, nullptr, 0, kInputQueryLog + APrompt, {});
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;

  bool ok = false;
  RunOnGuiThread([&] {
    QWidget* owner = aOwner ? aOwner->window() : DialogOwnerWindow();
    TFormFocus form(owner);
    form.setObjectName(QStringLiteral("InputQueryEx"));
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form.setFont(QApplication::font("QMessageBox"));
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
      form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form.setWindowTitle(ForDisplay(ACaption));

    const QFontMetrics fm(form.font());
    const int cw = std::max(1, fm.horizontalAdvance(QStringLiteral(
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    const int ch = std::max(1, fm.height());
    auto dx = [cw](int units) { return MulDiv(units, cw, 4); };
    auto dy = [ch](int units) { return MulDiv(units, ch, 8); };

    auto* prompt = new QLabel(ForDisplay(APrompt), &form);
    prompt->setObjectName(QStringLiteral("Prompt"));
    prompt->setWordWrap(true);
    const QRect promptRect = fm.boundingRect(QRect(0, 0, dx(164), 0), Qt::TextWordWrap, prompt->text());
    prompt->setGeometry(dx(8), dy(8), dx(164), std::max(promptRect.height(), ch));

    auto* edit = new QLineEdit(ToQ(aValue), &form);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setMaxLength(255);
    if (password) edit->setEchoMode(QLineEdit::Password);
    const int editTop = prompt->geometry().bottom() + 1 + 5;
    edit->setGeometry(dx(8), editTop, dx(164), edit->sizeHint().height());
    edit->selectAll();
    form.FocusControlOnShowLink = edit;

    const int buttonTop = editTop + edit->height() + 15;
    auto* okButton = new QPushButton(QStringLiteral("OK"), &form);
    okButton->setObjectName(QStringLiteral("OK"));
    okButton->setDefault(true);
    okButton->setGeometry(dx(38), buttonTop, dx(50), dy(14));
    QObject::connect(okButton, &QPushButton::clicked, &form, &QDialog::accept);
    auto* cancelButton = new QPushButton(QString::fromUtf16(u"&Zrušit"), &form);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setAutoDefault(false);
    cancelButton->setGeometry(dx(92), buttonTop, dx(50), dy(14));
    QObject::connect(cancelButton, &QPushButton::clicked, &form, &QDialog::reject);

    form.setFixedSize(dx(180), buttonTop + dy(14) + 28);
    if (owner) {
      QRect r(QPoint(0, 0), form.size());
      r.moveCenter(owner->frameGeometry().center());
      form.move(r.topLeft());
    } else {
      CentreOnScreen(&form);
    }
    if (form.exec() == QDialog::Accepted) {
      aValue = FromQ(edit->text());
      ok = true;
    }
  });
  LogText(kInputQueryLog + String(ok ? u"1" : u"0") + (password ? String() : u"-" + aValue));
  return ok;
}

}  // namespace zt
