/*
 * Answers modal calls without showing a window: each call is appended to log, and each question
 * takes its reply from the queue for its own kind. Replies are therefore matched by order within a
 * kind, not across kinds. An empty queue gives the declining result, such as Cancel, nullopt, an
 * empty name or false. The clipboard calls use plain members instead, so text that was set can be
 * read back.
 */
#include "platform/Modalui.h"

namespace {

template <typename T>
T next(std::deque<T> &answers, const T &unscripted)
{
    if (answers.empty())
        return unscripted;
    // Copied before pop_front, which destroys the element that front() refers to.
    const T answer = answers.front();
    answers.pop_front();
    return answer;
}

} // namespace

IModalUi::Button TScriptedModalUi::MessageBox(const QString &title, const QString &text, Buttons b,
                                              Icon i, const QString &cause)
{
    log.push_back({Kind::MessageBox, title, text, b, i, -1, true, cause});
    return next(messageBoxAnswers, Cancel);
}

void TScriptedModalUi::ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause)
{
    log.push_back({Kind::Notice, title, text, OkOnly, i, -1, true, cause});
}

std::optional<QString> TScriptedModalUi::InputBox(const QString &title, const QString &prompt,
                                                  const QString &)
{
    log.push_back({Kind::InputBox, title, prompt});
    // T is spelled out because std::nullopt and the queue would otherwise deduce two different
    // types.
    return next<std::optional<QString>>(inputAnswers, std::nullopt);
}

QString TScriptedModalUi::OpenFileName(const QString &title, const QString &dir, const QString &)
{
    log.push_back({Kind::OpenFileName, title, dir});
    return next(openFileAnswers, QString());
}

QString TScriptedModalUi::SaveFileName(const QString &title, const QString &dir, const QString &,
                                       int *selectedFilter)
{
    // Taken before logging, so the log holds the resulting filter, not the one passed in. With no
    // scripted filter the caller's own selection stands, or 0 when it gave no pointer. A filter
    // answer is used up even when the file name answer is empty.
    const int filter = next(saveFilterAnswers, selectedFilter ? *selectedFilter : 0);
    if (selectedFilter)
        *selectedFilter = filter;
    log.push_back({Kind::SaveFileName, title, dir, OkOnly, NoIcon, filter});
    return next(saveFileAnswers, QString());
}

std::optional<QColor> TScriptedModalUi::ChooseColor(const QColor &)
{
    log.push_back({Kind::ChooseColor, QString(), QString()});
    return next<std::optional<QColor>>(colorAnswers, std::nullopt);
}

std::optional<QFont> TScriptedModalUi::ChooseFont(const QFont &)
{
    log.push_back({Kind::ChooseFont, QString(), QString()});
    return next<std::optional<QFont>>(fontAnswers, std::nullopt);
}

void TScriptedModalUi::SetClipboardText(const QString &text)
{
    log.push_back({Kind::SetClipboardText, QString(), text});
    clipboardText = text;
}

QString TScriptedModalUi::ClipboardText()
{
    log.push_back({Kind::ClipboardText, QString(), clipboardText});
    return clipboardText;
}

void TScriptedModalUi::SetClipboardImage(const QImage &image)
{
    log.push_back({Kind::SetClipboardImage, QString(), QString()});
    clipboardImage = image;
}

bool TScriptedModalUi::OpenUrl(const QString &urlOrFile)
{
    log.push_back({Kind::OpenUrl, QString(), urlOrFile});
    return next(openUrlAnswers, false);
}

bool TScriptedModalUi::StartProgram(const QString &program, const QStringList &args, const QString &,
                                    bool windowVisible)
{
    Call call{Kind::StartProgram, program, args.join(QLatin1Char(' '))};
    call.windowVisible = windowVisible;
    log.push_back(call);
    return next(startProgramAnswers, false);
}

bool TScriptedModalUi::PrintDialog(QPrinter &)
{
    log.push_back({Kind::PrintDialog, QString(), QString()});
    return next(printAnswers, false);
}
