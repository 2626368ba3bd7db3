// The setup's entry for what loads on first use, for the wizard and the first owner: moving a store on, the recovery code.
export { requestRecoveryCode } from './recovery_code_request';
export { completeSetup, saveSetupStep, setupStepUpsert } from './setup_progress';
