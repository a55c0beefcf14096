#pragma once
// Binds the library model's entities to their classes; idempotent. The engine
// calls it before it loads the model.
void ZeltoMediaRegisterModelClasses();
