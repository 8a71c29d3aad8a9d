/*
 * Shows a modal GTK warning box with Arabic buttons and reports whether the merchant chose "yes".
 */
#include <gtk/gtk.h>

#include <string>

#include "shell/dialogs.h"
#include "shell/linux/toolkit.h"
#include "shell/splash.h"

namespace shell {

bool ask(std::string_view text, Buttons buttons) {
    // Without a toolkit it returns before closing the splash, so the splash stays up.
    if (!toolkitUp()) return false;
    closeSplash();
    const std::string message(text);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Pralune Vezed");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (buttons == Buttons::yesNo) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "نعم", GTK_RESPONSE_YES, "لا", GTK_RESPONSE_NO,
                               nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "حسنًا", GTK_RESPONSE_OK);
    }
    // gtk_dialog_run blocks in a nested loop until a button is pressed or the box is closed;
    // closing answers neither YES nor OK, so it counts as "no".
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES;
}

}  // namespace shell
