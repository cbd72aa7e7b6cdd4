#include "application/workspace_service.hpp"
