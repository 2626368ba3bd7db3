// The setup's public entry: what others may use (the wizard's steps and routes, where a store stands in its setup).
export { loadSetupStep, SETUP_STEP_ROUTES, SETUP_STEP_SLUGS, SETUP_STEPS, type SetupPosition, type SetupStep } from './setup_step';
