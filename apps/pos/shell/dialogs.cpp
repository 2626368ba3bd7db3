/*
 * Two kinds of file chooser share this code, and they answer in different ways. The open and
 * folder commands check their arguments, show a chooser and return at once; the reply is sent
 * later from the response handler. The save question comes from a command's thread, which hands a
 * SaveQuestion to the GTK thread and blocks on its future until the user has answered. In both
 * cases a heap object carries the state to the response handler, which frees it. Where the host
 * has no window, the open and folder commands answer from the test settings or with null.
 */
#include "apps/pos/shell/dialogs.h"

#include <cctype>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef QIV_HAS_WINDOW
#include <gtk/gtk.h>
#endif

#include "apps/pos/command_args.h"

namespace qiv {
namespace {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  bool folder = false;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
};

// Missing or null filters give an empty list, so the chooser shows everything. One malformed
// filter or extension fails the whole command, and the error text is built from the value that did
// not fit.
ArgResult<std::vector<FileFilter>> decode_filters(const CommandArgs& args) {
  std::vector<FileFilter> out;
  const nlohmann::json& raw = args.raw();
  // contains has to be asked first: operator[] on a const json object must not be given a missing
  // key.
  if (!raw.is_object() || !raw.contains("filters") || raw["filters"].is_null()) return out;
  const nlohmann::json& list = raw["filters"];
  auto bad = [&](const nlohmann::json& v) {
    return args.fail("filters", invalid_type_text(v, "a list of {name, extensions} filters"));
  };
  if (!list.is_array()) return err(bad(list));
  for (const auto& f : list) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
        !f.contains("extensions") || !f["extensions"].is_array()) {
      return err(bad(f));
    }
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return err(bad(e));
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

#ifdef QIV_HAS_WINDOW
// "xlsx" → "*.[xX][lL][sS][xX]": the chooser's patterns are case-sensitive, file names on a
// shop PC are not consistently cased.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // These characters have a meaning in a glob, so a backslash makes them match as themselves:
      // "a*b" becomes "*.[aA]\*[bB]".
      pattern += '\\';
      pattern += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Lives from show_dialog until the one response, whose handler sends the reply, drops the
// chooser's reference and deletes this.
struct PendingDialog {
  GtkFileChooserNative* chooser;
  ReplyFn reply;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Stays null when the user cancels or the chooser has no file name; both still count as a
  // successful answer.
  nlohmann::ordered_json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      value = std::string(path);
      g_free(path);
    }
  }
  pending->reply(CommandAnswer{true, std::move(value)});
  g_object_unref(pending->chooser);
  delete pending;
}

// One save_file's question to the user: asked on the GTK thread, answered to the command's
// thread, which waits for it.
struct SaveQuestion {
  ShellHost* host;
  SaveRequest request;
  std::promise<std::optional<SaveChoice>> answer;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back ownership of the question that ask_where_to_save gave to the signal, so it is freed
  // on return, after the promise is set.
  std::unique_ptr<SaveQuestion> question(static_cast<SaveQuestion*>(data));
  std::optional<SaveChoice> choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A place outside this PC's files has no path, only its address; save_file refuses it.
      gchar* path = g_file_get_path(file);
      // Exactly one of the two strings is allocated, and g_free releases whichever it is.
      gchar* location = path != nullptr ? path : g_file_get_uri(file);
      if (location != nullptr) choice = SaveChoice{location, false};
      g_free(location);
      g_object_unref(file);
    }
  }
  question->answer.set_value(std::move(choice));
  g_object_unref(dialog);
}

// Runs on the GTK thread. Each path must lead to the promise being set, or the command's thread
// waits forever. Returning G_SOURCE_REMOVE keeps the main loop from calling this again and asking
// twice.
gboolean ask_where_to_save(gpointer data) {
  auto* question = static_cast<SaveQuestion*>(data);
  GtkWindow* parent = question->host->dialog_parent();
  if (parent == nullptr) {
    // The window is gone: nobody is there to answer.
    question->answer.set_value(std::nullopt);
    delete question;
    return G_SOURCE_REMOVE;
  }
  const SaveRequest& request = question->request;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save As", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (request.downloads) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.downloads->c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.proposed_name.c_str());
  if (request.excel_filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Excel workbook");
    gtk_file_filter_add_pattern(filter, any_case_pattern("xlsx").c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
  }
  // From here the question belongs to on_save_response; request refers into it and must not be
  // used after the response.
  g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), question);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return G_SOURCE_REMOVE;
}

class SaveDialog final : public SaveLocations {
 public:
  explicit SaveDialog(ShellHost& window) : window_(window) {}

  // Must be called from a thread other than the GTK one: get() would otherwise stop the very loop
  // that has to deliver the response. An empty choice means the user cancelled, no location came
  // back or the window was gone.
  Result<std::optional<SaveChoice>, AppError> choose(const SaveRequest& request) override {
    auto* question = new SaveQuestion{&window_, request, {}};
    // The future is taken before the question is handed over, because the GTK thread may answer
    // and delete the question before invoke returns.
    std::future<std::optional<SaveChoice>> answer = question->answer.get_future();
    g_main_context_invoke(nullptr, ask_where_to_save, question);
    return answer.get();
  }

 private:
  // Held by reference, so the host must outlive this object.
  ShellHost& window_;
};

// Returns as soon as the chooser is shown; request is not needed after that, since GTK copies the
// texts and the reply moves into the PendingDialog.
void show_dialog(GtkWindow* parent, const DialogRequest& request, ReplyFn reply) {
  GtkFileChooserAction action =
      request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request.title ? request.title->c_str() : nullptr;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title, parent, action, request.folder ? "_Select" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The answer is a file system path, so only local files are offered.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
  }
  auto* pending = new PendingDialog{chooser, std::move(reply)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}
#endif

void answer_dialog(ShellHost& host, const DialogRequest& request,
                   const nlohmann::json& serve_answer, ReplyFn reply) {
#ifdef QIV_HAS_WINDOW
  // reply is moved only when there is a parent window; otherwise it is still whole for the answer
  // below.
  if (GtkWindow* parent = host.dialog_parent()) return show_dialog(parent, request, std::move(reply));
#endif
  // No window, so nobody to ask: a test build may name the folder or file to answer.
  nlohmann::ordered_json value = nullptr;
  // A setting of another type than text is answered as null, like a cancelled dialog.
  if (serve_answer.is_string()) value = serve_answer.get<std::string>();
  reply(CommandAnswer{true, std::move(value)});
}

}  // namespace

namespace {

// The test settings' answer for one picker ("folder" or "file"); null when none is named.
nlohmann::json serve_answer_for(const nlohmann::json& test_settings, const char* picker) {
  if (test_settings.is_object() && test_settings.contains("dialogs") && test_settings["dialogs"].is_object() &&
      test_settings["dialogs"].contains(picker)) {
    return test_settings["dialogs"][picker];
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<SaveLocations> save_dialog(ShellHost& window) {
#ifdef QIV_HAS_WINDOW
  return std::make_shared<SaveDialog>(window);
#else
  (void)window;
  return nullptr;
#endif
}

void register_dialogs(ShellPlugins& plugins, const nlohmann::json& test_settings) {
  // Read once at registration and copied into the handlers, so test_settings need not outlive this
  // call.
  nlohmann::json serve_folder = serve_answer_for(test_settings, "folder");
  nlohmann::json serve_file = serve_answer_for(test_settings, "file");

  plugins.add("dialog:open_file", [serve_file](ShellHost& host, const nlohmann::json& raw, ReplyFn reply) {
    CommandArgs args("dialog:open_file", raw);
    auto title = args.optional_text("title");
    if (!title.ok()) return reply(CommandAnswer{false, title.error()});
    auto filters = decode_filters(args);
    if (!filters.ok()) return reply(CommandAnswer{false, filters.error()});
    DialogRequest request{false, std::move(title.value()), std::move(filters.value())};
    answer_dialog(host, request, serve_file, std::move(reply));
  });

  plugins.add("dialog:choose_folder",
              [serve_folder](ShellHost& host, const nlohmann::json& raw, ReplyFn reply) {
                CommandArgs args("dialog:choose_folder", raw);
                auto title = args.optional_text("title");
                if (!title.ok()) return reply(CommandAnswer{false, title.error()});
                // The empty list means no filters: a "filters" argument is not looked at for a
                // folder.
                DialogRequest request{true, std::move(title.value()), {}};
                answer_dialog(host, request, serve_folder, std::move(reply));
              });
}

}  // namespace qiv
