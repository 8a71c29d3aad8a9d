// Prints what the program would deploy for a store, for the order worker's tests:
//   worker_script < site.json   the worker script of that store record (migrated as at start-up)
//   worker_script --schema      the statements that make the orders table of a new database
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "orders/schema.h"
#include "orders/worker.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--schema") {
        std::cout << orders::createSchemaSQL << ";\n" << orders::createKeyIndexSQL;
        return 0;
    }
    const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
    const auto value = util::json::parse(text);
    store::Site site;
    if (!value || !store::read(*value, site)) {
        std::fprintf(stderr, "worker_script: standard input is not a store record\n");
        return 1;
    }
    store::migrate(site);
    std::cout << orders::buildWorker(orders::workerConfig(site));
    return 0;
}
