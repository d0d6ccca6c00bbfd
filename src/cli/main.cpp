// vokhead: edits the author and comment lines of VOK picture files.
#include <memory>

#include "driver/run.h"
#include "platform/console/backend.h"
#include "platform/console/console.h"

int main() {
  std::unique_ptr<con::Backend> console = con::open_stdio();
  if (console == nullptr) return 1;  // the terminal is too narrow; it has been said
  con::install(console.get());
  const int status = driver::run();
  con::install(nullptr);
  console.reset();  // restores the terminal
  return status;
}
