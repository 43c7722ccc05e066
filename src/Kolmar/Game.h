// The game module: boards, move rules, offers, game records and renderings.
#pragma once

#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"
#include "Kolmar/Game/Moves.h"
#include "Kolmar/Game/Offers.h"
#include "Kolmar/Game/Render.h"
