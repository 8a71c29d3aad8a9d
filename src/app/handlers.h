#pragma once
// The handler of every route of the local API (the table is in routes.cpp). Each is thin: it
// decodes the request, takes the state's lock as long as it must, calls the domain, saves and
// answers.
#include "app/app.h"
#include "http/message.h"

namespace app {

using Handler = void (*)(App& app, const http::Request& request, http::Response& reply);

// What the program holds: account, bot, stores, catalogues, stock app, version.
void readState(App& app, const http::Request& request, http::Response& reply);
// Opens an "https://" address in the user's browser; anything else is ignored.
void openExternal(App& app, const http::Request& request, http::Response& reply);

// Stores and items.
void createSite(App& app, const http::Request& request, http::Response& reply);
void readSite(App& app, const http::Request& request, http::Response& reply);
void deleteSite(App& app, const http::Request& request, http::Response& reply);
void saveSettings(App& app, const http::Request& request, http::Response& reply);
void chooseTheme(App& app, const http::Request& request, http::Response& reply);
void chooseFont(App& app, const http::Request& request, http::Response& reply);
void saveItem(App& app, const http::Request& request, http::Response& reply);
void deleteItem(App& app, const http::Request& request, http::Response& reply);
void deleteSamples(App& app, const http::Request& request, http::Response& reply);
void reorderItems(App& app, const http::Request& request, http::Response& reply);

// Pictures.
void uploadPicture(App& app, const http::Request& request, http::Response& reply);
void deletePicture(App& app, const http::Request& request, http::Response& reply);
// The lock covers only the store check; the file is sent without it.
void servePicture(App& app, const http::Request& request, http::Response& reply);

// The store as it would be published, at /preview/{id}/ and every address below it.
void preview(App& app, const http::Request& request, http::Response& reply);

// The Cloudflare account: a token typed (an empty one disconnects), or one look at the clipboard
// while the merchant copies a token, then the address of a dashboard page.
void connectAccount(App& app, const http::Request& request, http::Response& reply);
void watchClipboard(App& app, const http::Request& request, http::Response& reply);

// Reads the update server now and answers what it offers: {update: the manifest or null}.
void checkForUpdate(App& app, const http::Request& request, http::Response& reply);
void installUpdate(App& app, const http::Request& request, http::Response& reply);

// The Telegram bot that announces orders: its token (an empty one switches the link off), then the
// private chat the merchant opened with it.
void linkTelegram(App& app, const http::Request& request, http::Response& reply);
void detectChat(App& app, const http::Request& request, http::Response& reply);

// The stock app's products: listed for a store, imported as its items, and the stock figures of
// linked items refreshed.
void listStock(App& app, const http::Request& request, http::Response& reply);
void importStock(App& app, const http::Request& request, http::Response& reply);
void refreshStock(App& app, const http::Request& request, http::Response& reply);

// Puts the store on the web as it is now, its linked items' stock first refreshed, in its Pages
// project, with its order worker, and records the deployment.
void publish(App& app, const http::Request& request, http::Response& reply);

// A published store's orders in the account's D1 database: its newest orders, the number of new
// orders of every store, a change of one order's status or note, and the orders saved as a CSV
// file in the output folder, shown in the file manager.
void listOrders(App& app, const http::Request& request, http::Response& reply);
void countNewOrders(App& app, const http::Request& request, http::Response& reply);
void changeOrder(App& app, const http::Request& request, http::Response& reply);
void exportOrders(App& app, const http::Request& request, http::Response& reply);

}  // namespace app
