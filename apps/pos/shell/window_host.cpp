#include "apps/pos/shell/window_host.h"

#ifdef QIV_HAS_WINDOW

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "apps/pos/shell/assets.h"
#include "apps/pos/shell/close_signals.h"
#include "apps/pos/shell/opener.h"
#include "libs/core/common/data_dir.h"
#include "libs/platform/json_text.h"

// shell/icons/qiv-pos-128.png: the page's LogoMark tile drawn at 128 px by Chromium
// (playwright-core screenshot with omitBackground, so the rounded corners stay transparent).
extern "C" const unsigned char qiv_window_icon_png[];
extern "C" const unsigned char qiv_window_icon_png_end[];

namespace qiv {
namespace {

constexpr const char* kScheme = "app";
constexpr std::string_view kAppOrigin = "app://local";
constexpr const char* kEntryUri = "app://local/";
constexpr const char* kChannel = "qiv";

// A document of the app's own origin: "app://local" followed by its path.
bool is_app_uri(std::string_view uri) {
  return uri == kAppOrigin || uri.starts_with(kEntryUri);
}

// Frames of the app's page may also be empty documents, which inherit its origin.
bool may_navigate_to(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

void fail_request(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// app://local/<path> → the embedded file with its type and the security policy. The scheme
// handler takes no content encoding, so the file goes out decoded. It is decoded afresh each
// time rather than kept: the page asks for each file once per load, and keeping the decoded
// page would hold megabytes for the whole run to spare a few milliseconds on a reload.
void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) return fail_request(request, "unknown address");
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<StoredAsset> asset = find_asset(path != nullptr ? path : "/");
  std::optional<std::string> decoded = asset ? decode_asset(*asset) : std::nullopt;
  if (!decoded) return fail_request(request, "not found");

  auto* body = new std::string(std::move(*decoded));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type(asset->content_type);
  std::string mime = type.substr(0, type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (is_document_type(type)) {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The icon comes from the executable itself; should it not decode, the window goes without.
// (A failed write or close leaves the loader closed.)
void set_window_icon(GtkWindow* window) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader != nullptr &&
      gdk_pixbuf_loader_write(loader, qiv_window_icon_png,
                              static_cast<gsize>(qiv_window_icon_png_end - qiv_window_icon_png), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  } else {
    g_warning("the window icon could not be read: %s", error != nullptr ? error->message : "unknown");
  }
  if (error != nullptr) g_error_free(error);
  if (loader != nullptr) g_object_unref(loader);
}

}  // namespace

struct WindowHost::Impl {
  Dispatcher& dispatcher;
  const ShellPlugins& plugins;
  CloseHook on_close_request;
  nlohmann::json probe;  // a test build's page probe, or null

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  JSCContext* jsc = nullptr;  // makes the reply values; used on the GTK thread only
  bool probed = false;
  std::function<void()> after_loop;

  Impl(Dispatcher& d, const ShellPlugins& p, CloseHook hook, nlohmann::json probe_body)
      : dispatcher(d), plugins(p), on_close_request(std::move(hook)), probe(std::move(probe_body)) {}

  struct PendingReply {
    Impl* impl;
    WebKitScriptMessageReply* reply;
    std::string envelope;
  };

  static gboolean deliver_reply(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    JSCValue* value = jsc_value_new_from_json(pending->impl->jsc, pending->envelope.c_str());
    if (value != nullptr) {
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, "the answer could not be read");
    }
    webkit_script_message_reply_unref(pending->reply);
    return G_SOURCE_REMOVE;
  }

  // The reply of one page call: callable once from any thread; the page gets it on the GTK
  // thread.
  ReplyFn reply_to(WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [this, reply, answered](CommandAnswer answer) {
      if (answered->exchange(true)) return;
      auto* pending = new PendingReply{this, reply, answer_envelope(answer)};
      g_main_context_invoke(nullptr, deliver_reply, pending);
    };
  }

  void on_call(JSCValue* message, WebKitScriptMessageReply* reply) {
    ReplyFn answer = reply_to(reply);
    // The handler is visible to every frame of the web view; the policy below keeps every
    // frame on the app's origin, and a call is taken only while the main frame shows the
    // app's own page.
    const char* page = webkit_web_view_get_uri(view);
    if (page == nullptr || !is_app_uri(page)) {
      return answer(CommandAnswer{false, "the command channel is open only to the app's own page"});
    }
    if (std::optional<std::string> name = text_command_of(message)) {
      // Its arguments go on as the page's text, read on the command's own thread.
      JSCValue* args = jsc_value_object_get_property(message, "args");
      gchar* args_json = args != nullptr && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)
                             ? jsc_value_to_json(args, 0)
                             : nullptr;
      if (args != nullptr) g_object_unref(args);
      // The engine's own buffer goes on as it is: the text of a large file is never copied.
      ArgsText args_text = args_json != nullptr ? ArgsText(args_json, std::strlen(args_json), g_free)
                                                : ArgsText(std::string("{}"));
      dispatcher.dispatch_text(std::move(*name), std::move(args_text), answer);
      return;
    }
    gchar* text = jsc_value_to_json(message, 0);
    nlohmann::json call = text != nullptr ? json_text_to_value(text).value_or(nlohmann::json())
                                          : nlohmann::json();
    g_free(text);
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
      return answer(CommandAnswer{false, "a call to the native side is {command, args}"});
    }
    std::string name = call["command"].get<std::string>();
    nlohmann::json args = call.contains("args") && !call["args"].is_null() ? call["args"]
                                                                           : nlohmann::json::object();
    if (plugins.call(name, args, answer)) return;
    if (!dispatcher.dispatch(name, std::move(args), answer)) {
      answer(CommandAnswer{false, command_not_found_text(name)});
    }
  }

  // The name of a call {command, args} whose command takes its arguments as text; none for
  // any other call.
  static std::optional<std::string> text_command_of(JSCValue* message) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    JSCValue* command = jsc_value_object_get_property(message, "command");
    std::optional<std::string> name;
    if (command != nullptr && jsc_value_is_string(command)) {
      gchar* text = jsc_value_to_string(command);
      if (text != nullptr && Dispatcher::takes_text(text)) name = text;
      g_free(text);
    }
    if (command != nullptr) g_object_unref(command);
    return name;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<Impl*>(data)->on_call(message, reply);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri != nullptr ? uri : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      guint mods = webkit_navigation_action_get_modifiers(action);
      LinkClick click;
      click.new_window = new_window;
      click.button = webkit_navigation_action_get_mouse_button(action);
      click.ctrl = (mods & GDK_CONTROL_MASK) != 0;
      click.shift = (mods & GDK_SHIFT_MASK) != 0;
      click.alt = (mods & GDK_MOD1_MASK) != 0;
      click.meta = (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
      click.uri = target;
      if (click_leaves_web_view(click)) {
        // The allow-list decides; a refused address simply does not open.
        (void)open_url(std::string(target));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // The page never opens windows, and never leaves its origin.
    if (!new_window && may_navigate_to(target)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_probe_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string line;
    if (value != nullptr) {
      gchar* json = jsc_value_to_json(value, 0);
      line = json != nullptr ? json : "null";
      g_free(json);
      g_object_unref(value);
    } else {
      line = nlohmann::json{{"error", error != nullptr ? error->message : "unknown"}}.dump();
      if (error != nullptr) g_error_free(error);
    }
    std::printf("window probe: %s\n", line.c_str());
    std::fflush(stdout);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED || impl->probed || !impl->probe.is_string()) return;
    impl->probed = true;
    std::string body = impl->probe.get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_probe_done, impl);
  }

  void request_close() {
    if (window != nullptr && !on_close_request()) gtk_widget_destroy(window);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->on_close_request() ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->window = nullptr;
    impl->view = nullptr;
    gtk_main_quit();
  }

  // SIGINT and SIGTERM are the window's close request, each one.
  static gboolean on_close_signal(gint fd, GIOCondition, gpointer data) {
    for (int n = take_close_signals(fd); n > 0; --n) static_cast<Impl*>(data)->request_close();
    return G_SOURCE_CONTINUE;
  }

  void build(const std::filesystem::path& data_dir, int close_signals) {
    // Page storage and cache stay in the data directory, never in WebKit's default folders.
    std::filesystem::path storage = webview_dir(data_dir);
    (void)ensure_private_dir(storage);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (storage / "data").c_str(), "base-cache-directory",
        (storage / "cache").c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, kScheme, serve_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::qiv",
                     G_CALLBACK(on_script_message), this);
    jsc = jsc_context_new();

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
    g_object_unref(content);
#ifndef NDEBUG
    // The inspector opens in debug builds only: the page holds every permission check and
    // sends its own SQL, so a console in a shipped build would get round all of them. WebKit
    // leaves it off unless asked.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
#endif
    GdkRGBA background{251 / 255.0, 251 / 255.0, 250 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_widget_set_name(window, "main");
    gtk_window_set_role(w, "main");
    gtk_window_set_title(w, "Quorvex");
    set_window_icon(w);
    gtk_window_set_default_size(w, 1366, 800);
    GdkGeometry limits{};
    limits.min_width = 1024;
    limits.min_height = 700;
    gtk_window_set_geometry_hints(w, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_maximize(w);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #fbfbfa; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

    if (close_signals >= 0) g_unix_fd_add(close_signals, G_IO_IN, on_close_signal, this);

    webkit_web_view_load_uri(view, kEntryUri);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
};

bool WindowHost::open_display() {
  // GTK would adopt the user's whole locale, and every printf and strtod of the program
  // would then write and read numbers with the user's decimal comma. Only character handling
  // (keyboard input) and the toolkit's own texts follow the user; the rest stays "C".
  gtk_disable_setlocale();
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

std::unique_ptr<WindowHost> WindowHost::create(Dispatcher& dispatcher, const ShellPlugins& plugins,
                                               const std::filesystem::path& data_dir,
                                               CloseHook on_close_request, int close_signals,
                                               const nlohmann::json& test_settings) {
  nlohmann::json probe = test_settings.is_object() ? test_settings.value("window_probe", nlohmann::json())
                                                   : nlohmann::json();
  auto impl = std::make_unique<Impl>(dispatcher, plugins, std::move(on_close_request), std::move(probe));
  impl->build(data_dir, close_signals);
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowHost::~WindowHost() = default;

std::function<void()> WindowHost::run() {
  gtk_main();
  return std::move(impl_->after_loop);
}

void WindowHost::present_main(std::function<bool()> still_wanted) {
  struct Job {
    Impl* impl;
    std::function<bool()> still_wanted;
  };
  auto* job = new Job{impl_.get(), std::move(still_wanted)};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GtkWidget* window = job->impl->window;
        if (window == nullptr || !job->still_wanted()) return G_SOURCE_REMOVE;
        gtk_window_deiconify(GTK_WINDOW(window));
        gtk_widget_show(window);
        gtk_window_present(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      job);
}

void WindowHost::hide_main() {
  if (impl_->window != nullptr) gtk_widget_hide(impl_->window);
}

_GtkWindow* WindowHost::dialog_parent() {
  if (impl_->window == nullptr || !gtk_widget_get_visible(impl_->window)) return nullptr;
  return GTK_WINDOW(impl_->window);
}

void WindowHost::shut_down_then(std::function<void()> then) {
  impl_->after_loop = std::move(then);
  // Not from inside the web view's own signal that carried the call: the window goes once
  // the loop is idle, and the loop ends with it.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (impl->window != nullptr) {
          gtk_widget_destroy(impl->window);  // ends the loop through on_destroy
        } else {
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

}  // namespace qiv

#endif  // QIV_HAS_WINDOW
