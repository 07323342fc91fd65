#include "app/backend_start.h"
#include "app/qt/orvalen_app.h"

int main(int argc, char** argv) {
    // The backend outlives the application object and with it the dialog.
    const auto backend = StartBackend();
    if (!backend) {
        return 1;
    }
    COrvalenApp app(argc, argv);
    app.InitInstance();
    return 0;
}
