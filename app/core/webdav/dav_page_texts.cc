/*
 * Holds the wording of the browser page as two parallel tables, English and Russian, and hands out
 * one of them by language code. The texts are views of string literals, so nothing is copied and
 * they stay valid for the whole run. The tables themselves hold vectors, which are filled at
 * start-up, so pageTexts is to be called after static initialization. The placeholders %s, {o} and
 * {h} leave here as they stand, for the user of a text to fill in.
 */
#include "app/core/webdav/dav_page_texts.h"

namespace app::webdav {

namespace {

// Ready HTML, so it has to go into the page as markup; escaped like plain text, its tags would
// show. {h} comes after a scheme already written out, while {o} stands where a client wants the
// full address. {o} occurs three times, so a replacement has to go through the whole text. The
// doubled backslashes are C++ escapes: the reader sees single ones.
constexpr std::string_view kHelpEn =
    "<p><b>Windows</b></p><ol>"
    "<li>File Explorer → \"This PC\" → \"Map network drive\".</li>"
    "<li>Folder: <code>{o}</code></li>"
    "<li>Check \"Connect using different credentials\", enter the username and password.</li>"
    "<li>If it won't connect over http, set <code>BasicAuthLevel=2</code> in the registry key "
    "<code>HKLM\\SYSTEM\\CurrentControlSet\\Services\\WebClient\\Parameters</code> and restart "
    "the \"WebClient\" service.</li></ol>"
    "<p><b>macOS</b></p><ol>"
    "<li>Finder → \"Go\" menu → \"Connect to Server…\" (⌘K).</li>"
    "<li>Address: <code>{o}</code> → \"Connect\", enter the username/password.</li></ol>"
    "<p><b>Linux (GNOME \"Files\")</b></p><ol>"
    "<li>\"Other Locations\" → \"Connect to Server\".</li>"
    "<li>Address: <code>dav://{h}/</code> → sign in with the username/password.</li>"
    "<li>Or mount with davfs2: <code>sudo mount -t davfs {o} /mnt/skelvan</code></li></ol>"
    "<p class=\"hint\">The address and username/password are the same as on the \"Remote "
    "access\" screen in the app.</p>";

// Follows kHelpEn step by step, with the same placeholders and tags; a step changed in one belongs
// in the other too. The registry key, its value and the mount command are typed literally and so
// stay untranslated.
constexpr std::string_view kHelpRu =
    "<p><b>Windows</b></p><ol>"
    "<li>Проводник → «Этот компьютер» → «Подключить сетевой диск».</li>"
    "<li>Папка: <code>{o}</code></li>"
    "<li>Отметьте «Использовать другие учётные данные», введите логин и пароль.</li>"
    "<li>Если по http не подключается — в реестре "
    "<code>HKLM\\SYSTEM\\CurrentControlSet\\Services\\WebClient\\Parameters</code> задайте "
    "<code>BasicAuthLevel=2</code> и перезапустите службу «WebClient».</li></ol>"
    "<p><b>macOS</b></p><ol>"
    "<li>Finder → меню «Переход» → «Подключиться к серверу…» (⌘K).</li>"
    "<li>Адрес: <code>{o}</code> → «Подключиться», введите логин/пароль.</li></ol>"
    "<p><b>Linux (GNOME «Файлы»)</b></p><ol>"
    "<li>«Другие места» → «Подключиться к серверу».</li>"
    "<li>Адрес: <code>dav://{h}/</code> → войдите с логином/паролем.</li>"
    "<li>Или смонтировать davfs2: <code>sudo mount -t davfs {o} /mnt/skelvan</code></li></ol>"
    "<p class=\"hint\">Адрес и логин/пароль — те же, что на экране «Удалённый доступ» в "
    "приложении.</p>";

// The keys match kRussian one for one and in the same order; a key added here alone would be
// missing from the Russian page. The value goes where %s stands: confirmDelete for a.txt reads
// Delete "a.txt"?. dropInto has no %s and ends in a space, so that a name can follow directly. The
// units run from small to large: index 2 is MB here and МБ there.
const PageTexts kEnglish{
    {
        {"htmlLang", "en"},
        {"titleSuffix", "device files"},
        {"tagline", "Access any of your devices, wherever you are!"},
        {"themeTitle", "Theme"},
        {"btnHelp", "Connect as drive"},
        {"devices", "Devices"},
        {"back", "Back"},
        {"deviceFiles", "Device files"},
        {"rename", "Rename"},
        {"delete", "Delete"},
        {"upload", "Upload"},
        {"folder", "Folder"},
        {"downloadZip", "Download folder as ZIP"},
        {"sortTitle", "Sort"},
        {"sortName", "By name"},
        {"sortTime", "By date"},
        {"sortSize", "By size"},
        {"sortDirTitle", "Direction (asc/desc)"},
        {"sortAsc", "Ascending"},
        {"sortDesc", "Descending"},
        {"dropTip", "To upload files to the current folder, just drag them into this window."},
        {"selectFile", "Select a file on the left to preview"},
        {"dropHere", "Drop files to upload here"},
        {"dropInto", "Drop files to upload to "},
        {"helpTitle", "Connect as a network drive"},
        {"close", "Close"},
        {"errorShort", "error"},
        {"moreN", "%s more…"},
        {"empty", "(empty)"},
        {"loadError", "Loading error"},
        {"loading", "Loading…"},
        {"original", "Original"},
        {"originalDone", "Original ✓"},
        {"originalTitle", "Show the photo at full quality"},
        {"confirmDelete", "Delete \"%s\"?"},
        {"deleteFailed", "Failed to delete"},
        {"next", "Next"},
        {"prevTitle", "Previous"},
        {"nextTitle", "Next"},
        {"downloadOriginal", "Download original"},
        {"downloadCompressed", "Download compressed"},
        {"download", "Download"},
        {"deleteFileTitle", "Delete file"},
        {"fullscreenTitle", "Fullscreen"},
        {"readFailed", "Could not read the file"},
        {"noPreview", "No preview available for this type"},
        {"uploadFailed", "Failed to upload"},
        {"newFolderPrompt", "New folder name:"},
        {"mkdirFailed", "Failed to create folder"},
        {"renamePrompt", "New name:"},
        {"renameFailed", "Failed to rename"},
        {"helpBody", kHelpEn},
    },
    {"B", "KB", "MB", "GB"}};

// next and nextTitle read the same in English but differ here, so the two keys cannot be merged.
// moreN has its %s in the middle here and at the front in English, so the number has to replace %s
// and cannot simply be put before the text.
const PageTexts kRussian{
    {
        {"htmlLang", "ru"},
        {"titleSuffix", "файлы устройства"},
        {"tagline", "Доступ к любым устройствам, где бы вы ни находились!"},
        {"themeTitle", "Тема"},
        {"btnHelp", "Подключить как диск"},
        {"devices", "Устройства"},
        {"back", "Назад"},
        {"deviceFiles", "Файлы устройства"},
        {"rename", "Переименовать"},
        {"delete", "Удалить"},
        {"upload", "Загрузить"},
        {"folder", "Папка"},
        {"downloadZip", "Скачать папку в ZIP"},
        {"sortTitle", "Сортировка"},
        {"sortName", "По имени"},
        {"sortTime", "По времени"},
        {"sortSize", "По размеру"},
        {"sortDirTitle", "Направление (по возр./убыв.)"},
        {"sortAsc", "По возрастанию"},
        {"sortDesc", "По убыванию"},
        {"dropTip", "Чтобы загрузить файлы в текущую папку — просто перетащите их в это окно."},
        {"selectFile", "Выберите файл слева для просмотра"},
        {"dropHere", "Отпустите файлы — загрузка сюда"},
        {"dropInto", "Отпустите файлы — загрузка в "},
        {"helpTitle", "Подключить как сетевой диск"},
        {"close", "Закрыть"},
        {"errorShort", "ошибка"},
        {"moreN", "Ещё %s…"},
        {"empty", "(пусто)"},
        {"loadError", "Ошибка загрузки"},
        {"loading", "Загрузка…"},
        {"original", "Оригинал"},
        {"originalDone", "Оригинал ✓"},
        {"originalTitle", "Показать фото в полном качестве"},
        {"confirmDelete", "Удалить «%s»?"},
        {"deleteFailed", "Не удалось удалить"},
        {"next", "Вперёд"},
        {"prevTitle", "Предыдущий"},
        {"nextTitle", "Следующий"},
        {"downloadOriginal", "Скачать оригинал"},
        {"downloadCompressed", "Скачать сжатую"},
        {"download", "Скачать"},
        {"deleteFileTitle", "Удалить файл"},
        {"fullscreenTitle", "На весь экран"},
        {"readFailed", "Не удалось прочитать файл"},
        {"noPreview", "Предпросмотр для этого типа недоступен"},
        {"uploadFailed", "Не удалось загрузить"},
        {"newFolderPrompt", "Имя новой папки:"},
        {"mkdirFailed", "Не удалось создать папку"},
        {"renamePrompt", "Новое имя:"},
        {"renameFailed", "Не удалось переименовать"},
        {"helpBody", kHelpRu},
    },
    {"Б", "КБ", "МБ", "ГБ"}};

}  // namespace

// The code is compared exactly, so en-US or EN gets the Russian table. The reference is to a table
// that lives as long as the program, so callers may keep it.
const PageTexts& pageTexts(std::string_view language) {
  return language == "en" ? kEnglish : kRussian;
}

}  // namespace app::webdav
